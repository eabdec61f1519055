// Defines a single mutable global; a second definition would break linking.
int mid_unit = 0;

// Defines one global integer with external linkage and includes nothing.
int low_unit = 0;

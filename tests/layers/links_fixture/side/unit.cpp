// Defines one global integer, set to zero before any code runs.
int side_unit = 0;

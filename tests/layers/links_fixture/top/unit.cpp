// Defines one global integer and refers to no other unit's symbols.
int top_unit = 0;

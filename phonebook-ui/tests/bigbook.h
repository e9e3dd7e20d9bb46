// A standard book C:\PB\<name>.DBF of n entries "Name00001" ... (fax "555-00001" ...), its
// rows appended in one pass and its index built once; "" when it cannot be made.
#pragma once

#include <string>

std::string make_big_book(const char* name, int n);

/*
 * Calling main throws std::logic_error, whatever string it is given.
 */
#include "fuzzy.h"

#include <stdexcept>

namespace velmora::fuzzy {

int main(const std::string&) { throw std::logic_error("fuzzy: not written yet"); }

}  // namespace velmora::fuzzy

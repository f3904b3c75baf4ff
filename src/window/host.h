// The local host's IPv4 address, which the TCP service offers readers to dial.
#pragma once

#include <string>

namespace quorvan {

// The first IPv4 address the host name resolves to, dotted; empty when the name cannot be had
// or resolves to none.
std::string LocalHostAddress();

// Whether (x, y) lies inside a rectangle of the given size at the origin, none of its four edges
// included: the hot zone's rule.
bool StrictlyInside(int width, int height, int x, int y);

}  // namespace quorvan

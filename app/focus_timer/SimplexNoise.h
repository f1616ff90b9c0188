#pragma once

// Smooth three-dimensional noise for the break overlay's moving background: simplex noise in its
// usual published form (skew 1/3, unskew 1/6, twelve edge gradients, the classic 256-entry
// permutation doubled). Equal arguments give equal results; the values lie roughly in -1...1.

namespace bramblet {

double simplexNoise3D(double x, double y, double z);

} // namespace bramblet

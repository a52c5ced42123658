// In-place inversion of a 3 x 3 matrix of doubles, used to find the centre of a circle.
#pragma once

#include <cstdint>

namespace zarvik::geometry {

// Replaces the row-major matrix (element (i, j) at index 3i + j) with its inverse by
// Gauss-Jordan elimination with full pivoting. Returns 0 on success, or -1 as soon as the
// largest remaining pivot is too small to change 1.0 when added to it; the matrix then holds
// partly transformed values that are no inverse.
int32_t INVERT_3X3(double matrix[9]);

}  // namespace zarvik::geometry

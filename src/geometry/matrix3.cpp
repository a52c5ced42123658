#include "geometry/matrix3.h"

#include <cmath>
#include <utility>

namespace zarvik::geometry {
namespace {

void swap_rows(double matrix[9], int first, int second) {
    for (int j = 0; j < 3; ++j) std::swap(matrix[3 * first + j], matrix[3 * second + j]);
}

void swap_columns(double matrix[9], int first, int second) {
    for (int i = 0; i < 3; ++i) std::swap(matrix[3 * i + first], matrix[3 * i + second]);
}

}  // namespace

int32_t INVERT_3X3(double matrix[9]) {
    int pivot_row[3];
    int pivot_column[3];
    for (int k = 0; k < 3; ++k) {
        // Strictly greater, so that the first of equal maxima in row-by-row order wins.
        double largest = 0.0;
        for (int i = k; i < 3; ++i) {
            for (int j = k; j < 3; ++j) {
                const double magnitude = std::fabs(matrix[3 * i + j]);
                if (magnitude > largest) {
                    largest = magnitude;
                    pivot_row[k] = i;
                    pivot_column[k] = j;
                }
            }
        }
        // An absolute threshold, not scaled by the size of the elements.
        if (largest + 1.0 == 1.0) return -1;

        if (pivot_row[k] != k) swap_rows(matrix, k, pivot_row[k]);
        if (pivot_column[k] != k) swap_columns(matrix, k, pivot_column[k]);

        double& pivot = matrix[3 * k + k];
        pivot = 1.0 / pivot;
        for (int j = 0; j < 3; ++j) {
            if (j != k) matrix[3 * k + j] *= pivot;
        }
        for (int i = 0; i < 3; ++i) {
            if (i == k) continue;
            for (int j = 0; j < 3; ++j) {
                if (j != k) matrix[3 * i + j] -= matrix[3 * k + j] * matrix[3 * i + k];
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (i != k) matrix[3 * i + k] = -(matrix[3 * i + k] * pivot);
        }
    }

    // A column interchange of the elimination is undone as a row interchange of the inverse,
    // and a row interchange as a column interchange.
    for (int k = 2; k >= 0; --k) {
        if (pivot_column[k] != k) swap_rows(matrix, k, pivot_column[k]);
        if (pivot_row[k] != k) swap_columns(matrix, k, pivot_row[k]);
    }
    return 0;
}

}  // namespace zarvik::geometry

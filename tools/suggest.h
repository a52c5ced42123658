// Suggesting what a misspelt name meant: a function in a script of zarvik-run, an option of
// either tool. The closest names by edit distance, so that "--sumary" gets "--summary".
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvik_tools {

// The number of single-character insertions, deletions, changes and swaps of neighbours
// between two names.
inline size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1u : 0u)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean A, B or C?" with the names closest to `wanted`, compared as `key` gives
// them (the tool's own notion of what a name's spelling is): at most two edits away (one
// for a short name), all that are equally close, at most three. Empty when none is close.
template <typename Key>
std::string did_you_mean(std::string_view wanted, std::span<const std::string_view> names,
                         Key key) {
    const std::string wanted_key(key(wanted));
    const size_t most = wanted_key.size() < 5 ? 1 : 2;
    size_t best = most + 1;
    std::vector<std::string_view> closest;
    for (const std::string_view candidate : names) {
        const size_t distance = edit_distance(wanted_key, key(candidate));
        if (distance < best) {
            best = distance;
            closest.clear();
        }
        if (distance == best && closest.size() < 3) closest.push_back(candidate);
    }
    if (closest.empty()) return {};
    std::string text = "; did you mean ";
    for (size_t i = 0; i < closest.size(); ++i) {
        if (i > 0) text += i + 1 == closest.size() ? " or " : ", ";
        text += closest[i];
    }
    return text + "?";
}

// The same, for names compared as they are spelt (a tool's options).
inline std::string did_you_mean(std::string_view wanted, std::span<const std::string_view> names) {
    return did_you_mean(wanted, names, [](std::string_view name) { return name; });
}

}  // namespace zarvik_tools

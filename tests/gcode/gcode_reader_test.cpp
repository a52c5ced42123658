// The reader alone: line ends, and the words and values of single lines.
#include <gtest/gtest.h>

#include "zarvik/gcode/reader.h"

using namespace zarvik::gcode;

TEST(LineSource, EndsLinesAtLfCrlfAndLoneCrAndKeepsALastLineWithoutEnd) {
    const std::string text = "G0 X1\nG1 X2\r\nG1 X3\rG1 X4";
    LineSource source;
    source.open_text(text);
    ASSERT_EQ(source.line_count(), 4u);
    EXPECT_EQ(source.line(0), "G0 X1");
    EXPECT_EQ(source.line(1), "G1 X2");
    EXPECT_EQ(source.line(2), "G1 X3");
    EXPECT_EQ(source.line(3), "G1 X4");
}

/*
 * Reads a C header line by line into sections that hold declarations, enumerators and notes.
 * read_header keeps one pending comment and decides by the next line where it goes: to a
 * declaration that follows directly, to the section's notes at an empty line, or nowhere. The
 * helpers above it strip comment marks, lay out paragraphs and lists, and split a declaration or
 * an enumerator into its parts. This is matching of text, not a C parser, so it depends on the
 * header keeping to the expected layout.
 */
#include "header_model.h"

#include <cctype>

namespace zarvik::header {

namespace {

// The text of a comment line without the comment's own marks.
std::string comment_text(std::string line) {
    line = trim(line);
    if (starts_with(line, "/*")) line = line.substr(2);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "*/") == 0)
        line = line.substr(0, line.size() - 2);
    line = trim(line);
    // A star is a mark only when a space follows or it stands alone, so text such as "*value"
    // keeps its star.
    if (starts_with(line, "* ") || line == "*") line = line.substr(1);
    return trim(line);
}

// Joins the lines of a paragraph with single spaces. After a line break no space is added, so a
// new paragraph starts at its margin.
void append_words(std::string& text, const std::string& words) {
    if (words.empty()) return;
    if (!text.empty() && text.back() != '\n') text += ' ';
    text += words;
}

// A comment without the paragraph break that its closing line leaves.
std::string finished(std::string comment) {
    while (!comment.empty() && comment.back() == '\n') comment.pop_back();
    return comment;
}

bool last_line_is_item(const std::string& text) {
    const size_t line = text.rfind('\n');
    // Without a line break the whole text is its last line.
    return starts_with(line == std::string::npos ? text : text.substr(line + 1), "- ");
}

// A parameter's line, "\param name what it is", as a list item.
std::string parameter_item(const std::string& words) {
    // 7 is the length of "\param " with its space. "\param count  how many" becomes "- `count`:
    // how many", and a name with nothing after it becomes just "- `count`".
    const std::string rest = trim(words.substr(7));
    const size_t space = rest.find(' ');
    if (space == std::string::npos) return "- `" + rest + "`";
    return "- `" + rest.substr(0, space) + "`: " + trim(rest.substr(space + 1));
}

// One line of a comment: an empty line ends a paragraph, "- " starts a list item, and
// "\param" starts a parameter's item in the list that follows the text.
void append_comment_line(std::string& comment, const std::string& words) {
    if (words.empty()) {
        // Empty lines before the first text are dropped, so a comment never starts with a break.
        if (!comment.empty()) comment += "\n\n";
    } else if (starts_with(words, "\\param ")) {
        // The first parameter after ordinary text is set off by an empty line, and the next ones
        // follow directly, so that together they form one list.
        if (!comment.empty()) comment += last_line_is_item(comment) ? "\n" : "\n\n";
        comment += parameter_item(words);
    } else if (starts_with(words, "- ")) {
        if (!comment.empty() && comment.back() != '\n') comment += '\n';
        comment += words;
    } else {
        // This also takes the second line of a list item or a parameter, which is joined to the
        // item above it.
        append_words(comment, words);
    }
}

// "const int32_t end[3]", "uint8_t* debug_byte", "uint32_t count".
Parameter parse_parameter(std::string written) {
    Parameter parameter;
    if (const size_t bracket = written.find('['); bracket != std::string::npos) {
        // std::stoi stops at the closing bracket, so "end[3]" gives 3. The bracket has to begin
        // with a number, because stoi throws when it finds none.
        parameter.extent = std::stoi(written.substr(bracket + 1));
        written = trim(written.substr(0, bracket));
    }
    // The name is found from the end, as everything before it belongs to the type: "uint8_t*
    // debug_byte" splits into "uint8_t*" and "debug_byte". The cast is needed because isalnum is
    // undefined for negative char values.
    size_t name_begin = written.size();
    while (name_begin > 0 && (std::isalnum(static_cast<unsigned char>(written[name_begin - 1])) ||
                              written[name_begin - 1] == '_'))
        --name_begin;
    parameter.name = written.substr(name_begin);
    parameter.type = trim(written.substr(0, name_begin));
    return parameter;
}

Declaration parse_declaration(const std::string& text) {
    Declaration declaration;
    declaration.text = text;
    const size_t open = text.find('(');
    // Without a parenthesis the text declares a variable, and its name ends at the semicolon. In
    // both cases the name is then read backwards from that place.
    const size_t name_end = open == std::string::npos ? text.find(';') : open;
    size_t name_begin = name_end;
    while (name_begin > 0 && (std::isalnum(static_cast<unsigned char>(text[name_begin - 1])) ||
                              text[name_begin - 1] == '_'))
        --name_begin;
    declaration.name = text.substr(name_begin, name_end - name_begin);
    declaration.variable = open == std::string::npos;
    const std::string type = trim(text.substr(11, name_begin - 11));  // after "ZARVIK_API "
    // A function that returns void, like a variable, gets no result type.
    if (!declaration.variable && type != "void") declaration.result_type = type;
    if (!declaration.variable) {
        const std::string list = text.substr(open + 1, text.rfind(')') - open - 1);
        size_t begin = 0;
        // The last piece ends at list.size(), and begin then becomes size + 1, which ends the
        // loop. "int a, int b" has 12 characters, so begin goes 0, 6, 13. An empty list passes
        // once and adds nothing.
        while (begin <= list.size()) {
            size_t end = list.find(',', begin);
            if (end == std::string::npos) end = list.size();
            const std::string written = trim(list.substr(begin, end - begin));
            // "(void)" means no parameters, so the word is not taken for one.
            if (!written.empty() && written != "void")
                declaration.parameters.push_back(parse_parameter(written));
            begin = end + 1;
        }
    }
    return declaration;
}

// "enum zarvikx_error {" or "typedef enum {": the line that opens an enum's body, and the
// enum's tag, empty for an enum without one.
bool opens_enum(const std::string& line, std::string& tag) {
    std::string rest = starts_with(line, "typedef ") ? trim(line.substr(8)) : line;
    if (!starts_with(rest, "enum ") || rest.back() != '{') return false;
    // Drops the 5 characters of "enum " and the brace. For "enum {" the length is 6 - 6 = 0, which
    // leaves an empty tag.
    rest = trim(rest.substr(5, rest.size() - 6));
    if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))) return false;
    // Anything but one plain identifier is refused, so "enum a : int {" does not count as an
    // opening line.
    for (char c : rest)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    // Written only on success, so a refused line leaves the caller's tag as it was.
    tag = rest;
    return true;
}

// "NAME = value, /* comment */", with the value and the comment each optional.
Enumerator parse_enumerator(const std::string& line, const std::string& enumeration) {
    // The comment is cut off first, so that a comma or an equals sign in it is not taken for part
    // of the value. Without a comment, npos makes substr take the whole line.
    const size_t comment_begin = line.find("/*");
    std::string written = trim(line.substr(0, comment_begin));
    if (!written.empty() && written.back() == ',')
        written = trim(written.substr(0, written.size() - 1));
    const size_t equals = written.find('=');
    Enumerator enumerator;
    enumerator.name = trim(written.substr(0, equals));
    if (equals != std::string::npos) enumerator.value = trim(written.substr(equals + 1));
    // The comment may go on over further lines; read_header then adds those to this enumerator.
    if (comment_begin != std::string::npos)
        enumerator.comment = comment_text(line.substr(comment_begin));
    enumerator.enumeration = enumeration;
    return enumerator;
}

}  // namespace

std::string trim(const std::string& text) {
    // Only spaces and tabs count as blank, and a text of nothing else gives an empty string.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<Section> read_header(std::istream& header) {
    std::vector<Section> sections;
    std::string line;
    std::string comment;
    bool in_comment = false;
    bool in_enum = false;
    bool enumerator_comment = false;
    std::string enumeration;
    while (std::getline(header, line)) {
        const std::string stripped = trim(line);
        // Comes before all other tests, because a line inside a comment can look like a
        // declaration or an enum.
        if (in_comment) {
            // The rest of a comment that began on an enumerator's line is the enumerator's.
            append_comment_line(
                enumerator_comment ? sections.back().enumerators.back().comment : comment,
                comment_text(stripped));
            in_comment = stripped.find("*/") == std::string::npos;
            enumerator_comment = enumerator_comment && in_comment;
            continue;
        }
        if (starts_with(stripped, "/* ---- ")) {
            std::string title = stripped.substr(8);
            title = title.substr(0, title.find(" --"));
            sections.push_back(Section{title, "", {}, {}});
            comment.clear();
        } else if (starts_with(stripped, "/*")) {
            // A new comment replaces one still pending, so two in a row leave only the second.
            comment.clear();
            append_words(comment, comment_text(stripped));
            in_comment = stripped.find("*/") == std::string::npos;
        } else if (starts_with(stripped, "ZARVIK_API ")) {
            // A declaration can run over several lines, which are joined with single spaces until
            // one brings the semicolon.
            std::string text = stripped;
            while (text.find(';') == std::string::npos && std::getline(header, line))
                text += ' ' + trim(line);
            // A declaration before the first section goes into an untitled one, so that no
            // reader of the model loses it unseen.
            if (sections.empty()) sections.push_back(Section{"", "", {}, {}});
            Declaration declaration = parse_declaration(text);
            declaration.comment = finished(comment);
            sections.back().declarations.push_back(declaration);
            // Cleared so that the next declaration does not get the same comment.
            comment.clear();
        } else if (stripped.empty()) {
            // An empty line after a comment means that it belongs to no declaration, so it becomes
            // a paragraph of the section's notes. Before the first section there are no notes to
            // hold it, and it is dropped.
            if (!comment.empty() && !sections.empty()) {
                append_comment_line(sections.back().notes, "");
                append_words(sections.back().notes, finished(comment));
            }
            comment.clear();
        } else if (in_enum && starts_with(stripped, "}")) {
            in_enum = false;
            comment.clear();
        } else if (in_enum) {
            if (sections.empty()) sections.push_back(Section{"", "", {}, {}});
            sections.back().enumerators.push_back(parse_enumerator(stripped, enumeration));
            const size_t comment_begin = stripped.find("/*");
            // The search for the end starts at the comment's own opening. When it finds none, the
            // next lines go to the enumerator just added, which is still the last of the last
            // section.
            in_comment = comment_begin != std::string::npos &&
                         stripped.find("*/", comment_begin) == std::string::npos;
            enumerator_comment = in_comment;
            comment.clear();
        } else if (opens_enum(stripped, enumeration)) {
            in_enum = true;
            comment.clear();
        } else {
            // Any other line, such as a preprocessor directive, parts a comment from what comes
            // after it.
            comment.clear();
        }
    }
    return sections;
}

}  // namespace zarvik::header

// The capture tool's manual page lists the options of its --help text, in
// the same order and with the same words.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture/options.h"

namespace {

using Option = std::pair<std::string, std::string>; // how it is written, what it does

// Roff text as it reads: font changes dropped, escaped dashes and spaces
// made plain.
std::string plainText(const std::string &roff)
{
    std::string out;
    for (size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\' || i + 1 == roff.size()) {
            out += roff[i];
            continue;
        }
        const char c = roff[++i];
        if (c == 'f' && i + 1 < roff.size())
            ++i; // \fB, \fI, \fR, \fP
        else if (c == '-' || c == ' ')
            out += c;
        else
            out += '\\', out += c;
    }
    return out;
}

// "  --module PATH      the tune ..." lines: the option, then two or more
// spaces, then what it does.
std::vector<Option> helpOptions(const std::string &usage)
{
    std::vector<Option> options;
    std::istringstream lines(usage);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("  -", 0) != 0)
            continue;
        const size_t gap = line.find("  ", 2);
        const size_t text = line.find_first_not_of(' ', gap);
        if (gap == std::string::npos || text == std::string::npos) {
            ADD_FAILURE() << "no description on the --help line '" << line << "'";
            continue;
        }
        options.push_back({line.substr(2, gap - 2), line.substr(text)});
    }
    return options;
}

// The OPTIONS section's items: each .TP, the option on the next line, and
// the first paragraph of text after it (further .IP paragraphs say more).
std::vector<Option> pageOptions(std::istream &page)
{
    std::vector<Option> options;
    std::string line;
    bool inOptions = false;
    while (std::getline(page, line)) {
        if (line.rfind(".SH", 0) == 0)
            inOptions = line == ".SH OPTIONS";
        if (!inOptions || line != ".TP" || !std::getline(page, line))
            continue;
        Option o{plainText(line), ""};
        while (page.peek() != '.' && page.peek() != EOF && std::getline(page, line))
            o.second += (o.second.empty() ? "" : " ") + plainText(line);
        options.push_back(o);
    }
    return options;
}

} // namespace

TEST(CaptureManual, ListsTheOptionsOfTheHelpText)
{
    std::ifstream page(KORV_SOURCE_DIR "/man/korviltane-capture.1.in");
    ASSERT_TRUE(page) << "the manual page is missing";
    const std::vector<Option> help = helpOptions(captureUsage);
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(pageOptions(page), help);
}

#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

// Readable names for the rows of parameterised tests, so that CTest, --gtest_list_tests and a failure
// say "Replies/SmtpClientQuit.UnansweredQuitStillDelivers/NoReply" and "GetParam() = NoReply" rather
// than ".../2" and a dump of the row's bytes.

// gtest takes only letters, digits and underscores in a name: anything else becomes an underscore.
inline std::string rowName(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            c = '_';
    }
    return out;
}

// INSTANTIATE_TEST_SUITE_P(..., testing::ValuesIn(rows), RowName()) for rows with a `name` member.
struct RowName {
    template <class Row> std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        return rowName(info.param.name);
    }
};

// Lets gtest print a row as its name, from a hidden friend of the row, where gtest finds it:
//     friend void PrintTo(const Row& row, std::ostream* out) { printRowName(row, out); }
template <class Row> void printRowName(const Row& row, std::ostream* out)
{
    *out << row.name;
}

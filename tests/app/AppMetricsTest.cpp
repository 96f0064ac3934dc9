// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics the README promises are the ones /~metrics gives.
#include "AppMetrics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// A family's type and the names of its labels ("le" of a bucket aside).
struct SFamily {
    std::string strType;
    std::set<std::string> labels;
    bool operator==(const SFamily&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SFamily& family) {
    out << family.strType << " {";
    for (const std::string& label : family.labels)
        out << " " << label;
    return out << " }";
}

std::set<std::string> LabelNames(const std::string& strLabels) {
    std::set<std::string> names;
    static const std::regex kName(R"(([a-z_]+)(=\"[^\"]*\")?,?)");
    for (std::sregex_iterator it(strLabels.begin(), strLabels.end(), kName), end; it != end; ++it)
        if ((*it)[1] != "le")
            names.insert((*it)[1]);
    return names;
}

// The families of a scrape, from its "# TYPE" lines and samples.
std::map<std::string, SFamily> ScrapeFamilies(const std::string& strText) {
    std::map<std::string, SFamily> families;
    std::istringstream lines(strText);
    static const std::regex kType(R"(# TYPE (\S+) (\S+))");
    static const std::regex kSample(R"(([a-z_]+)(\{([^}]*)\})? \S+)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, kType)) {
            families[m[1]].strType = m[2];
        } else if (std::regex_match(line, m, kSample)) {
            std::string name = m[1];
            for (const char* suffix : {"_bucket", "_sum", "_count"})
                if (!families.count(name) && name.ends_with(suffix))
                    name.resize(name.size() - std::string(suffix).size());
            const std::set<std::string> labels = LabelNames(m[3]);
            families[name].labels.insert(labels.begin(), labels.end());
        }
    }
    return families;
}

// The rows "| `name{labels}` | type | ..." of the README's Metrics table.
std::map<std::string, SFamily> ReadmeFamilies() {
    std::ifstream in(PICTOVA_SOURCE_DIR "/README.md");
    std::map<std::string, SFamily> families;
    static const std::regex kRow(R"(\| `([a-z_]+)(\{([a-z_,]*)\})?` \| (\w+) \|.*)");
    bool bInSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#"))
            bInSection = line == "### Metrics";
        std::smatch m;
        if (bInSection && std::regex_match(line, m, kRow))
            families[m[1]] = {m[4], LabelNames(m[3])};
    }
    return families;
}

} // namespace

TEST(AppMetricsTest, TheReadmeNamesEverySeriesWithItsTypeAndLabels) {
    const CAppMetrics metrics;
    const std::map<std::string, SFamily> scraped = ScrapeFamilies(metrics.Render());
    const std::map<std::string, SFamily> promised = ReadmeFamilies();
    ASSERT_FALSE(promised.empty()) << "no Metrics table in the README";
    EXPECT_EQ(promised, scraped);
}

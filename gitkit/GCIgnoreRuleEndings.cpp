/*
 * Reduces ignore rules to the literal text they end with and tests names against those endings, a
 * cheap check made before full matching. Rules arrive as text or from files, which are read whole
 * and passed on as text. The endings are kept in lower case, sorted and without duplicates; a hit
 * means only that a rule may match.
 */
#include "gitkit/GCIgnoreRuleEndings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

char lowered(char character)
{
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

// The literal text a rule's last component ends with: trailing blanks and the "/" of a folder-only rule set aside,
// and cut at a wildcard, an escape, a "/" or a byte outside ASCII (whose case folding is libgit2's business).
std::string endingOf(std::string_view rule)
{
    while (!rule.empty() && (rule.back() == ' ' || rule.back() == '\t' || rule.back() == '/'))
        rule.remove_suffix(1);
    std::size_t start = rule.size();
    while (start > 0) {
        const char character = rule[start - 1];
        if (character == '*' || character == '?' || character == '[' || character == ']' || character == '\\' || character == '/'
            || static_cast<unsigned char>(character) >= 0x80)
            break;
        --start;
    }
    std::string ending(rule.substr(start));
    std::transform(ending.begin(), ending.end(), ending.begin(), lowered);
    return ending;
}

}

void GCIgnoreRuleEndings::addRules(std::string_view rules)
{
    while (!rules.empty()) {
        // A lone carriage return ends a line too: more lines only mean more endings.
        const std::size_t end = rules.find_first_of("\r\n");
        const std::string_view line = rules.substr(0, end);
        rules = end == std::string_view::npos ? std::string_view() : rules.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        std::string ending = endingOf(line);
        // The binary search relies on the endings staying sorted, so each new one goes in at its
        // place.
        const auto place = std::lower_bound(m_endings.begin(), m_endings.end(), ending);
        if (place == m_endings.end() || *place != ending)
            m_endings.insert(place, std::move(ending));
    }
}

bool GCIgnoreRuleEndings::addRulesOfFile(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that is not there holds no rules and counts as success; other failures return false,
    // as its rules remain unknown.
    if (descriptor < 0)
        return errno == ENOENT || errno == ENOTDIR;
    return addRulesOfOpenFile(descriptor);
}

bool GCIgnoreRuleEndings::addRulesOfFileAt(int folderDescriptor, const char* name)
{
    // Unlike the path version, a missing file is a failure here.
    const int descriptor = openat(folderDescriptor, name, O_RDONLY | O_CLOEXEC);
    return descriptor >= 0 && addRulesOfOpenFile(descriptor);
}

// Takes over the descriptor and closes it whether or not reading succeeds. The content is gathered
// first so that a rule spanning two buffers is not split, and after a failed read none of it is
// added.
bool GCIgnoreRuleEndings::addRulesOfOpenFile(int descriptor)
{
    std::string content;
    char buffer[16384];
    bool read = true;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            read = false;
        if (count <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    close(descriptor);
    if (read)
        addRules(content);
    return read;
}

bool GCIgnoreRuleEndings::mayMatch(std::string_view name) const
{
    for (const std::string& ending : m_endings) {
        // Also keeps the subtraction below from wrapping round.
        if (ending.size() > name.size())
            continue;
        const std::string_view tail = name.substr(name.size() - ending.size());
        if (std::equal(tail.begin(), tail.end(), ending.begin(), [](char one, char other) { return lowered(one) == other; }))
            return true;
    }
    return false;
}

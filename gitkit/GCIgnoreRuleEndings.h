#pragma once

// Private to gitkit: a quick "not ignored" for names that no ignore rule in effect can match.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The literal endings of the ignore rules in effect in one folder. A rule can match a name only when the name ends
/// with the literal text that closes the rule's last component (case aside): a name that ends with none of them is
/// not ignored by those rules, and only the others need libgit2's full answer. Asking libgit2 about every untracked
/// file costs the rule files of every folder down from the top for each question, one thread at a time.
class GCIgnoreRuleEndings {
public:
    /// The endings of the rule files, as text; a negation counts as a rule, which never makes a name pass wrongly.
    void addRules(std::string_view rules);
    /// False when the file exists but cannot be read: its rules are then unknown.
    bool addRulesOfFile(const std::string& path);
    bool addRulesOfFileAt(int folderDescriptor, const char* name);

    /// Whether some rule may match the name (a file's or a folder's, without the folder's "/").
    bool mayMatch(std::string_view name) const;

private:
    bool addRulesOfOpenFile(int descriptor);
    std::vector<std::string> m_endings;  // lower case
};

using GCIgnoreRuleEndingsRef = std::shared_ptr<const GCIgnoreRuleEndings>;

/*
 * Works out which commit a folder's repository has checked out with plain file reads, using
 * libgit2 just to parse ids. read() finds the Git directory from the ".git" entry, then the common
 * directory, then follows HEAD through loose reference files and turns to packed-refs when a loose
 * one cannot be opened. Folders are recorded along the way, so a return without a commit still
 * hands back those found so far.
 */
#include "gitkit/GCSubmoduleCheckout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace {

// A reference file or a ".git" file is a line or two; anything longer is not one.
constexpr std::size_t largestSmallFile = 4096;

std::optional<std::string> readSmallFile(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    // One byte more than the limit is asked for, so that 4096 bytes pass while a 4097th tells that
    // the file is too long, and no more than that is ever held.
    std::string content(largestSmallFile + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        // A read may return less than was asked for, so the loop goes on until the end of the file
        // or a full buffer.
        const ssize_t count = ::read(descriptor, content.data() + length, content.size() - length);
        if (count <= 0)
            break;
        length += static_cast<std::size_t>(count);
        if (length == content.size())
            break;
    }
    close(descriptor);
    if (length > largestSmallFile)
        return std::nullopt;
    content.resize(length);
    return content;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// An absolute path stands as it is; a relative one is joined without being normalised:
// "../.git/modules/a" in "/r/a" gives "/r/a/../.git/modules/a".
std::string resolvedAgainst(const std::string& folder, std::string_view path)
{
    return !path.empty() && path.front() == '/' ? std::string(path) : folder + '/' + std::string(path);
}

std::optional<git_oid> objectID(std::string_view text)
{
    // git_oid_fromstrn takes shorter texts and fills up the rest with zeros, so the full length is
    // demanded first.
    if (text.size() != GIT_OID_HEXSZ)
        return std::nullopt;
    git_oid id;
    if (git_oid_fromstrn(&id, text.data(), text.size()) != 0)
        return std::nullopt;
    return id;
}

// Only a name below "refs/" without a climbing or empty component is a reference to look for.
bool isReferenceName(std::string_view name)
{
    if (name.substr(0, 5) != "refs/")
        return false;
    // The bound is inclusive so that a final slash is seen: in "refs/heads/" (11 characters) the
    // last round starts at 11 and finds an empty component, while "refs/heads/main" stops at 16,
    // past its size of 15.
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view component = name.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<git_oid> packedReference(const std::string& commonDirectory, std::string_view name)
{
    const int descriptor = open((commonDirectory + "/packed-refs").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string content;
    char buffer[65536];
    for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(count));
    close(descriptor);
    std::string_view rest(content);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // An entry is 40 hexadecimal digits, a space and the name. The header line and the "^"
        // lines of peeled tags fail this test.
        if (line.size() > GIT_OID_HEXSZ + 1 && line[GIT_OID_HEXSZ] == ' ' && line.substr(GIT_OID_HEXSZ + 1) == name)
            return objectID(line.substr(0, GIT_OID_HEXSZ));
    }
    return std::nullopt;
}

}

GCSubmoduleCheckout GCSubmoduleCheckout::read(const std::string& folder)
{
    GCSubmoduleCheckout checkout;
    const std::string dotGit = folder + "/.git";
    struct stat status;
    // A symbolic link is not followed here, so a ".git" that is one counts as no repository.
    if (lstat(dotGit.c_str(), &status) != 0)
        return checkout;
    std::string gitDirectory;
    if (S_ISDIR(status.st_mode)) {
        gitDirectory = dotGit;
    } else if (S_ISREG(status.st_mode)) {
        const std::optional<std::string> link = readSmallFile(dotGit);
        constexpr std::string_view prefix = "gitdir: ";
        if (!link || std::string_view(*link).substr(0, prefix.size()) != prefix)
            return checkout;
        gitDirectory = resolvedAgainst(folder, trimmed(std::string_view(*link).substr(prefix.size())));
    } else {
        return checkout;
    }
    // A linked worktree keeps its branches in the repository it names.
    std::string commonDirectory = gitDirectory;
    if (const std::optional<std::string> common = readSmallFile(gitDirectory + "/commondir"))
        commonDirectory = resolvedAgainst(gitDirectory, trimmed(*common));
    checkout.folders.push_back(gitDirectory);
    if (commonDirectory != gitDirectory)
        checkout.folders.push_back(commonDirectory);

    std::optional<std::string> content = readSmallFile(gitDirectory + "/HEAD");
    // A symbolic reference may name another; a loop of them names nothing.
    for (int depth = 0; content && depth < 5; ++depth) {
        const std::string_view text = trimmed(*content);
        constexpr std::string_view symbolic = "ref: ";
        if (text.substr(0, symbolic.size()) != symbolic) {
            checkout.commit = objectID(text);
            return checkout;
        }
        const std::string name(trimmed(text.substr(symbolic.size())));
        if (!isReferenceName(name))
            return checkout;
        const std::string path = commonDirectory + '/' + name;
        // Recorded before the file is read, so a branch with no commit yet still has its folder
        // listed: "refs/heads/topic/a" adds "refs/heads/topic" of the common directory.
        checkout.folders.push_back(path.substr(0, path.rfind('/')));
        content = readSmallFile(path);
        if (!content) {
            checkout.commit = packedReference(commonDirectory, name);
            return checkout;
        }
    }
    return checkout;
}

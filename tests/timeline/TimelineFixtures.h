#pragma once

#include "tests/support/TemporaryRepository.h"

/// A - B - C      main
///      \
///       D - E    topic (HEAD)
inline void commitTopicBranchBehindMain(TemporaryRepository& repository)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.commitFiles("B", {{"b", "1"}});
    repository.git({"checkout", "-q", "-b", "topic"});
    repository.commitFiles("D", {{"d", "1"}});
    repository.commitFiles("E", {{"e", "1"}});
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("C", {{"c", "1"}});
    repository.git({"checkout", "-q", "topic"});
}

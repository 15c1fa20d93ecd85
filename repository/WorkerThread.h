#pragma once

#include <QCoroTask>

#include <functional>

/// Runs blocking work on a thread of the pool and resumes the awaiting coroutine on its own thread when the work is
/// done, with the work's error. The awaiting thread keeps turning meanwhile.
QCoro::Task<void> runOnWorkerThread(std::function<void()> work);

/// The same for blocking work that only reads and may be left unfinished: it runs on threads that nobody waits for
/// when the program ends, since some of it cannot be stopped half way (a diff of libgit2's, say). The awaiting
/// coroutine is not resumed when the program ends first.
QCoro::Task<void> runAbandonableOnWorkerThread(std::function<void()> work);
/// How many pieces of such work are waiting or running now.
int abandonableWorkCount();
/// Waits until no such work is left, at most `milliseconds` (none: for ever); true when none is left.
bool waitForAbandonableWork(int milliseconds = -1);

/// Runs the body on the main thread and waits for it; on the main thread it simply runs. Returns false, without
/// running the body, when the application is going away before the main thread could take it. The body's error is
/// rethrown here.
bool runOnMainThreadAndWait(const std::function<void()>& body);

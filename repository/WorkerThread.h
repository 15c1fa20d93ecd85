#pragma once

#include <QCoroTask>

#include <functional>

/// Runs blocking work on a thread of the pool and resumes the awaiting coroutine on its own thread when the work is
/// done, with the work's error. The awaiting thread keeps turning meanwhile.
QCoro::Task<void> runOnWorkerThread(std::function<void()> work);

/// Runs the body on the main thread and waits for it; on the main thread it simply runs. Returns false, without
/// running the body, when the application is going away before the main thread could take it. The body's error is
/// rethrown here.
bool runOnMainThreadAndWait(const std::function<void()>& body);

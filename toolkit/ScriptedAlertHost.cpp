/*
 * Records alerts instead of showing them, answering modal ones from a queue and holding each
 * sheet's completion until it is finished, oldest first.
 */
#include "toolkit/ScriptedAlertHost.h"

void ScriptedAlertHost::finishSheet(int response)
{
    Q_ASSERT(!m_sheetCompletions.isEmpty());
    if (m_sheetCompletions.isEmpty())
        return;
    // Taken off the queue before the call, so a completion that begins or finishes another sheet
    // finds the queue up to date.
    const std::function<void(int)> completion = m_sheetCompletions.takeFirst();
    if (completion)
        completion(response);
}

int ScriptedAlertHost::runModal(const Alert& alert)
{
    m_shown.append({alert, false, nullptr});
    return modalResponses.isEmpty() ? Alert::firstButtonResponse : modalResponses.takeFirst();
}

void ScriptedAlertHost::beginSheet(const Alert& alert, QWidget* window, std::function<void(int)> completion)
{
    m_shown.append({alert, true, window});
    m_sheetCompletions.append(std::move(completion));
}

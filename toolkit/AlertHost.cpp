/*
 * Alerts go through one shared pointer, null meaning the built-in dialog host; each guard restores
 * what it found, so nested guards must end innermost first.
 */
#include "toolkit/AlertHost.h"

#include "toolkit/AlertDialog.h"

AlertHost*& AlertHost::replacement()
{
    static AlertHost* host = nullptr;
    return host;
}

AlertHost& AlertHost::current()
{
    static DialogAlertHost dialogHost;
    AlertHost* host = replacement();
    return host ? *host : dialogHost;
}

AlertHost::Replacement::Replacement(AlertHost& host)
    : m_previous(replacement())
{
    replacement() = &host;
}

AlertHost::Replacement::~Replacement()
{
    replacement() = m_previous;
}

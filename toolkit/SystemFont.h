#pragma once

#include <QFont>

/// The application's font at the small control size (11 of 13 points).
QFont smallSystemFont();

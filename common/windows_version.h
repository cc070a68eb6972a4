// Which Windows the program runs on, for the few places where the behaviour differs.
#pragma once

// 1 on Windows NT 6.0 (Vista) or later, 0 otherwise or when the version cannot be read.
int IsVistaOrLater();

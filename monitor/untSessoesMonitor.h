#pragma once
// The mailboxes' real POP3 and SMTP session windows, made for each panel: the POP3 window stores
// what it fetches through the store the whole program shares (with the installation's settings
// row and the "Lista Negra" category); both windows light the panel's indicators.
#include "monitor/untGravaEmail.h"

// The store the POP3 sessions of this program write through (made on first use).
TArmazenaEmail& ArmazemMonitor();

// Installs the factories of the panels' sessions (before the main window makes its panels).
void InstalaSessoesMonitor();

#pragma once

class QHBoxLayout;
class QPushButton;

// A confirmation dialog's buttons at the right: Tab moves between them, Enter or Space presses the
// focused one, and the safe choice (cancel) has the focus first.
QHBoxLayout* dialogButtonRow(QPushButton* cancel, QPushButton* action);

#pragma once
// A subwindow's own keys that the accelerator table binds too. QMdiSubWindow gives the Close
// item of its system menu Ctrl+F4 and Ctrl+W, and the table binds Ctrl+W to File → Close: with
// two bindings of one key in a window, Qt carries out neither. The subwindow gives the table's
// keys up and keeps the others (Ctrl+F4).

class QMdiSubWindow;

void GiveUpAcceleratorKeys(QMdiSubWindow* window);

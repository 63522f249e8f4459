#pragma once
// The first picture a person opens says, once, that F1 (or ?) shows the
// picture window's keys: a note over the picture's top-left corner that
// goes at the first key or press, or after a while, and is not shown
// again in later runs.

class QWidget;

// Shows the note over `area` (a child of `window`) unless it was shown in
// an earlier run.
void ShowKeysHintOnce(QWidget* window, QWidget* area);

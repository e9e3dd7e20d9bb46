// Ids shared by the sample resources and their test.
#pragma once
#define IDS_BASE 9000
#define IDS_TITLE (IDS_BASE + 1)
#define IDS_QUOTE (IDS_BASE + 2)
int declarations_here_are_ignored(void);

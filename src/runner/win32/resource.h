#pragma once

// The runner's icon group, also the window class icon.
#define IDI_APP_ICON 101

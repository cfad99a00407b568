// The screen every picture is drawn on, for the viewer and for the
// pictures of duzazida-level alike.
#pragma once

// An empty 80x25 colour text screen without a cursor: mode 6, then mode 3,
// then the cursor off, whatever mode the screen was in before.
void InitScreen();

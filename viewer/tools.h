// The page editing tools of the viewer window: what the window, the page view and the bars
// call of them.
#pragma once

#include "viewer.h"

namespace kestro::viewer {

// The hooks every tool (the pointer too) installs on the page view.
ToolHooks edit_hooks();

// Tool, clipboard, undo, text attribute, fill pattern and magnifier commands; false for the
// others.
bool tool_command(WPARAM id, LPARAM lp);
// The tools' part of the command state.
void tool_view_state(ViewState& v);
// A character typed while the text tool is on; false when no tool takes it.
bool tool_char(WPARAM ch);
// The main window got or lost the focus: the text tool's caret comes or goes.
void tool_focus(bool on);

// The page and display bitmaps stop being drawn on: the page is about to change. The edits
// made so far are in the page bits already.
void release_edit_surface();
// The context holding the display bitmap while a tool draws on it (0 when none does).
HDC edit_display_dc();

// The pen width control of the status bar.
bool make_pen_width_control();
// Lays the control out right of x (shown only with a drawing tool); answers its left edge, or
// right when it is hidden.
int layout_pen_width(int right, int y, int height);
void pen_width_scroll(WPARAM code, int pos);
void draw_pen_sample(const DRAWITEMSTRUCT& di);
int pen_width();

// Closes the popups of the tools (fill pattern palette, magnifier), or only the palette.
void close_tool_windows();
void close_fill_palette();

} // namespace kestro::viewer

EXPORT LRESULT CALLBACK FILLPATPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

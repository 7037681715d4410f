/* A Wayland compositor for the tests: it shows nothing and has no input
 * devices of its own. The test scripts it line by line on stdin (tablets and
 * their tools, the pointer, keys, closing a window) and reads back what each
 * window last committed. Every command gets one line on stdout: "ok ..." or
 * "err ...". The only other lines are those a watch prints (below).
 *
 *     vx-compositor SOCKET [--no-tablet] [--data-device] [--size WxH] [--scale N]
 *                   [--frame-hz HZ]
 *
 * It offers wl_compositor, wl_shm, xdg_wm_base, wl_seat (pointer and
 * keyboard), one wl_output, unless --no-tablet zwp_tablet_manager_v2, and
 * with --data-device wl_data_device_manager, without which GTK 3 takes no
 * seat (nothing is ever copied or dropped through it).
 * SOCKET is created in $XDG_RUNTIME_DIR; "ready" is printed once clients
 * may connect. --size is the output in surface units (1280x800); --scale
 * the scale the output announces (1), so that clients draw buffers of N
 * pixels a unit. Frame callbacks are answered at the commit that asks for
 * them, unless --frame-hz says to answer them as a display of that rate
 * does: at its next tick, on a steady clock.
 *
 * Commands (WIN is a window id from "windows"; X, Y are surface units, with
 * decimals where a tool's position or a watch takes them):
 *   windows                       ok [{"id":..,"role":..,"title":..,...},..]
 *                                 ("parent": a popup's, or the toplevel a
 *                                 toplevel was set to belong to; 0: none;
 *                                 "width", "height": its size in units,
 *                                 "scale": its buffer's pixels a unit;
 *                                 "damage": how many rectangles its last
 *                                 commit of a buffer said it damaged)
 *   dump WIN PATH                 its last committed buffer as a binary PPM,
 *                                 pixel for pixel: ok WIDTH HEIGHT SCALE
 *   close WIN                     asks a toplevel to close
 *   pointer WIN X Y               enters WIN if needed, then moves there
 *   button 1|0                    left button down or up
 *   focus WIN                     gives WIN the keyboard
 *   key WIN CODE 1|0              an evdev key code, down or up (focus WIN)
 *   mods MASK                     modifiers down (1 shift, 4 ctrl, 8 alt)
 *   tablet add NAME...            a tablet named NAME is plugged in
 *   tablet remove
 *   tool add pen|eraser SERIAL    announced with its type, serial, pressure
 *   tool remove pen|eraser
 *   prox TOOL WIN X Y             proximity in over WIN, at (X, Y)
 *   prox TOOL out
 *   motion TOOL X Y PRESSURE      pressure 0..65535
 *   down TOOL | up TOOL
 *   frame TOOL                    ends the tool's batch of events and sends
 *                                 them: ok NS once they are on the client's
 *                                 socket, NS the CLOCK_MONOTONIC time in
 *                                 nanoseconds just before they were
 *                                 written
 *   sync WIN                      answers once WIN's client has handled all
 *                                 sent so far (an xdg_wm_base ping); later
 *                                 commands wait for it
 *   watch WIN X Y [X Y]...        ok ID; then, at the first of WIN's later
 *                                 commits after which the damage of its
 *                                 commits since the watch covers every
 *                                 point and the committed pixel under each
 *                                 differs from the one there now, the line
 *                                 "ink WIN ID NS", NS the CLOCK_MONOTONIC
 *                                 time in nanoseconds at which that commit
 *                                 was read. Each point is the buffer's
 *                                 pixel under it: at scale 2, 10.5 is 21.
 *                                 A window has one watch: a new one
 *                                 replaces it, and one that never fires
 *                                 prints nothing.
 *   watch-any WIN X0 Y0 X1 Y1 [X0 Y0 X1 Y1]...
 *                                 as watch, each rectangle (its edges
 *                                 included) in place of a point: it
 *                                 fires once every rectangle has a pixel
 *                                 that the damage since covers and that
 *                                 differs from the one there now.
 *   tick                          with --frame-hz: ok NS, the
 *                                 CLOCK_MONOTONIC time in nanoseconds of
 *                                 the display's next tick
 * A tool's events reach the client that shows the window it is over.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <wayland-server.h>

#include "tablet-unstable-v2-server-protocol.h"
#include "xdg-shell-server-protocol.h"

/* The evdev code for the left mouse button, which is the number wl_pointer button events carry.
   Defining it here spares an include of the kernel's input header. */
#define BTN_LEFT 0x110

/* ROLE_NONE has to stay zero: create_surface takes zeroed memory and relies on a new surface
   having no role. */
enum role { ROLE_NONE, ROLE_TOPLEVEL, ROLE_POPUP };
/* TOOL_KINDS is the count, not a tool. It sizes tool_names and the per-tool arrays below, so a new
   kind goes before it and needs its name at the same index. */
enum tool_kind { TOOL_PEN, TOOL_ERASER, TOOL_KINDS };
static const char *const tool_names[TOOL_KINDS] = {"pen", "eraser"};

/* What a client has set on an xdg_positioner: the popup's size, the anchor rectangle (ax, ay, aw,
   ah) and an offset (dx, dy). A popup takes a copy by value, so the client may change or destroy
   the positioner afterwards without moving the popup. */
struct positioner {
	int32_t w, h, ax, ay, aw, ah, dx, dy;
	uint32_t anchor, gravity;
};

struct rect {
	int32_t x, y, w, h;
};

/* A growing array. A commit sets count back to 0 but leaves the memory and room in place for the
   next commit's damage; surface_gone frees it. */
struct rects {
	struct rect *at;
	size_t count, room;
};

/* Areas of a buffer that a test waits to see new ink in: a point is an
 * area of one pixel. */
struct watch {
	/* Comes from c.next_watch and is repeated in the ink line, so a test can tell a late line of a
	   replaced watch from one of the current watch. */
	unsigned id;
	size_t count;
	/* Four numbers an area. The point 10.5 4 at scale 2 is stored as 21, 8, 1, 1. */
	int32_t *area;    /* buffer pixels: x, y, width, height of each in turn */
	size_t pixels;    /* in all the areas */
	/* One flat array for all the areas, one area after the other. watch fills it and check_watch
	   walks it with the same nested loops; the two orders have to stay the same, as nothing else
	   ties a value to its pixel. */
	uint32_t *before; /* each area's pixels when the watch was set, row by row */
	/* Runs parallel to before. A flag stays set once a commit has damaged its pixel, so damage
	   adds up over several commits until the watch fires. */
	bool *damaged;    /* each of those by a commit since */
};

/* One for each wl_surface, owned by that resource and freed in surface_gone. The xdg_surface,
   toplevel and popup resources hold a plain pointer to it as user data, which is cleared when the
   surface goes before them. */
struct surface {
	struct wl_resource *resource;
	struct wl_list link;
	/* What the next commit will show, or NULL. The destroy listener below is linked into the
	   buffer exactly while this is set, so the two have to change together. */
	struct wl_resource *pending_buffer;
	struct wl_listener pending_buffer_gone;
	struct wl_list pending_frames; /* wl_callback resources */
	struct wl_list due_frames;     /* committed, waiting for the display's tick */
	struct rects damage, buffer_damage; /* pending: in units, in pixels */
	/* The pending scale becomes the current one at a commit, before anything converts damage with
	   it. */
	int32_t scale, pending_scale;       /* the buffer's pixels a unit */
	struct watch *watch;
	bool entered; /* told that it is on the output */
	/* What the last commit showed, copied: the buffer goes back at once. */
	uint8_t *pixels;
	/* In buffer pixels, not surface units: list_windows divides them by scale to report units. */
	int32_t width, height;
	/* Counts only commits that brought a buffer, since the surface got its present role. While it
	   is 0, dump and watch refuse the window. */
	unsigned commits;
	size_t last_damage; /* rectangles the last commit of a buffer damaged */

	enum role role;
	int id; /* a window's id for the test, 0 before it has a role */
	struct wl_resource *xdg_surface, *toplevel, *popup;
	/* Not owned. surface_gone clears it in each surface that names the dying one as its parent. */
	struct surface *parent;
	struct positioner placement;
	int32_t popup_x, popup_y;
	/* configured says that the first configure of the present role has been sent; until then a
	   wish to be maximized is only remembered. */
	bool configured, wants_maximized;
	char *title, *app_id;
};

/* One for each zwp_tablet_seat_v2 a client has asked for. The tablet and the tools are resources
   of that client, since each client gets objects of its own for the same device; NULL stands for
   one not announced, removed or destroyed. */
struct tablet_seat {
	struct wl_resource *resource;
	struct wl_list link;
	struct wl_resource *tablet;
	struct wl_resource *tools[TOOL_KINDS];
	/* The surface each tool is over as this client was told, NULL when the tool is out of
	   proximity. */
	struct surface *proximity[TOOL_KINDS];
};

/* The whole state of the compositor. It is touched only from callbacks of the one event loop and
   from main, so nothing here is locked. */
static struct {
	struct wl_display *display;
	int32_t width, height, scale;
	struct wl_list outputs; /* resources */
	int frame_hz; /* 0: frames are answered at once */
	int ticker;   /* the display's clock with --frame-hz, else -1 */
	unsigned next_watch;
	struct wl_list surfaces;
	struct wl_list pointers, keyboards, wm_bases; /* resources */
	struct wl_list tablet_seats;
	/* Set when a tool comes into proximity and kept after it leaves, so that the frame command
	   closing the batch with the proximity_out still finds its seat. */
	struct tablet_seat *active[TOOL_KINDS]; /* where each tool's last events went */
	/* Counted up before use: the first window is 1, and 0 is left to mean no window. A surface
	   that gets a second role gets a new id. */
	int next_id;
	struct surface *pointer_focus, *keyboard_focus;
	int32_t pointer_x, pointer_y;
	uint32_t modifiers;

	/* The name doubles as the flag that a tablet is plugged in. Owned here, made with strdup. */
	char *tablet_name; /* NULL: no tablet */
	bool tools[TOOL_KINDS];
	uint32_t tool_serials[TOOL_KINDS];

	/* Bytes from stdin not run yet: the start of an unfinished line, and whole lines held back
	   while a sync waits. */
	char input[1 << 16];
	size_t input_used;
	/* While this is set run_commands starts no command, which is how later commands wait for the
	   sync. */
	struct wl_resource *syncing; /* the xdg_wm_base whose pong a sync awaits */
	uint32_t sync_serial;
} c;

/* A monotonic clock, so that a test process on the same machine can compare these times with its
   own readings. 2 s and 5 ns give 2000000005. */
static int64_t now_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* The 32-bit milliseconds that Wayland events carry. The cast lets them wrap after 2^32 ms, about
   49.7 days, which the protocol's timestamps allow for. */
static uint32_t now_ms(void)
{
	return (uint32_t)(now_ns() / 1000000);
}

/* Ends the line and flushes it. Without the flush, stdout on a pipe would hold the answer in its
   buffer while the test waits for it. A caller may have printed the first part of the line
   already, as list_windows does. */
static void reply(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	vprintf(format, args);
	va_end(args);
	putchar('\n');
	fflush(stdout);
}

/* Serves the destructor requests in the tables below. It does no cleaning up itself: destroying
   the resource runs its destroy handler, the same one that runs when the client disconnects, so
   both ways end in one place. */
static void destroy_request(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	wl_resource_destroy(resource);
}

/* A destroy handler for resources kept in a list by their own link. A resource given this handler
   has to be put into a list, and leaving the list here keeps later loops from meeting a freed
   resource. */
static void unlink_resource(struct wl_resource *resource)
{
	wl_list_remove(wl_resource_get_link(resource));
}

/* ---- surfaces ---- */

static struct surface *surface_of(struct wl_resource *resource)
{
	/* For a role object the result can be NULL, since surface_gone clears the pointer when the
	   surface goes first. For the wl_surface itself it is set as long as the resource lives. */
	return wl_resource_get_user_data(resource);
}

/* Id 0 never matches. Surfaces without a role carry it, and a command whose number could not be
   read asks for it. */
static struct surface *window(int id)
{
	struct surface *s;
	wl_list_for_each(s, &c.surfaces, link)
		if (s->id == id && id != 0)
			return s;
	return NULL;
}

/* Unlinks the listener along with the pointer. A listener left behind would sit in the buffer's
   destroy signal and be called after its surface was freed. Does nothing when no buffer is
   pending. */
static void forget_pending_buffer(struct surface *s)
{
	if (s->pending_buffer) {
		wl_list_remove(&s->pending_buffer_gone.link);
		s->pending_buffer = NULL;
	}
}

static void pending_buffer_gone(struct wl_listener *listener, void *data)
{
	(void)data;
	/* The listener is embedded in the surface, so the surface is found from its address; s in its
	   own initializer only supplies the type. A client may destroy a buffer between attach and
	   commit, and the commit then finds no buffer instead of a freed one. */
	struct surface *s = wl_container_of(listener, s, pending_buffer_gone);
	wl_list_remove(&s->pending_buffer_gone.link);
	s->pending_buffer = NULL;
}

static void surface_attach(struct wl_client *client, struct wl_resource *resource, struct wl_resource *buffer,
			   int32_t x, int32_t y)
{
	(void)client, (void)x, (void)y;
	struct surface *s = surface_of(resource);
	/* Has to come before the new buffer is stored: the surface has a single listener, which can be
	   linked into only one buffer's signal at a time. */
	forget_pending_buffer(s);
	if (buffer) {
		s->pending_buffer = buffer;
		s->pending_buffer_gone.notify = pending_buffer_gone;
		wl_resource_add_destroy_listener(buffer, &s->pending_buffer_gone);
	}
}

static void surface_frame(struct wl_client *client, struct wl_resource *resource, uint32_t id)
{
	struct wl_resource *callback = wl_resource_create(client, &wl_callback_interface, 1, id);
	if (!callback) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(callback, NULL, NULL, unlink_resource);
	/* Inserting after the last element appends, so callbacks are answered in the order they were
	   asked for. */
	wl_list_insert(surface_of(resource)->pending_frames.prev, wl_resource_get_link(callback));
}

/* Sends the toplevel's state and size first and the xdg_surface configure with the serial last,
   since that event is what closes the sequence and makes the client apply it. A size of 0 by 0
   leaves the choice to the client; a maximized one is asked to fill the output. */
static void configure_toplevel(struct surface *s)
{
	struct wl_array states;
	wl_array_init(&states);
	/* The pointer is good only until the next wl_array_add, which may move the array. That is why
	   each state is written before another is added. */
	uint32_t *state = wl_array_add(&states, sizeof *state);
	*state = XDG_TOPLEVEL_STATE_ACTIVATED;
	int32_t w = 0, h = 0;
	if (s->wants_maximized) {
		state = wl_array_add(&states, sizeof *state);
		*state = XDG_TOPLEVEL_STATE_MAXIMIZED;
		w = c.width;
		h = c.height;
	}
	xdg_toplevel_send_configure(s->toplevel, w, h, &states);
	wl_array_release(&states);
	xdg_surface_send_configure(s->xdg_surface, wl_display_next_serial(c.display));
}

/* Places the popup relative to its parent: the anchor picks a point on the anchor rectangle, the
   gravity shifts the popup to one side of it, and the offset is added last. A rectangle at 10, 20
   of 40x10 with anchor bottom left, gravity bottom right and offset 0, 2 gives 10, 32. Nothing
   pushes a popup back onto the output. */
static void configure_popup(struct surface *s)
{
	const struct positioner *p = &s->placement;
	/* Starts from the rectangle's centre, so a side anchor replaces one coordinate and a corner
	   both. With no anchor no case applies and the centre stays: 30, 25 for 40x10 at 10, 20. */
	int32_t x = p->ax + p->aw / 2, y = p->ay + p->ah / 2;
	switch (p->anchor) {
	case XDG_POSITIONER_ANCHOR_TOP: y = p->ay; break;
	case XDG_POSITIONER_ANCHOR_BOTTOM: y = p->ay + p->ah; break;
	case XDG_POSITIONER_ANCHOR_LEFT: x = p->ax; break;
	case XDG_POSITIONER_ANCHOR_RIGHT: x = p->ax + p->aw; break;
	case XDG_POSITIONER_ANCHOR_TOP_LEFT: x = p->ax, y = p->ay; break;
	case XDG_POSITIONER_ANCHOR_BOTTOM_LEFT: x = p->ax, y = p->ay + p->ah; break;
	case XDG_POSITIONER_ANCHOR_TOP_RIGHT: x = p->ax + p->aw, y = p->ay; break;
	case XDG_POSITIONER_ANCHOR_BOTTOM_RIGHT: x = p->ax + p->aw, y = p->ay + p->ah; break;
	}
	/* The gravity says on which side of the anchor point the popup lies. */
	switch (p->gravity) {
	/* Without gravity the popup is centred on the anchor point. */
	case XDG_POSITIONER_GRAVITY_NONE: x -= p->w / 2, y -= p->h / 2; break;
	case XDG_POSITIONER_GRAVITY_TOP: x -= p->w / 2, y -= p->h; break;
	case XDG_POSITIONER_GRAVITY_BOTTOM: x -= p->w / 2; break;
	case XDG_POSITIONER_GRAVITY_LEFT: x -= p->w, y -= p->h / 2; break;
	case XDG_POSITIONER_GRAVITY_RIGHT: y -= p->h / 2; break;
	case XDG_POSITIONER_GRAVITY_TOP_LEFT: x -= p->w, y -= p->h; break;
	case XDG_POSITIONER_GRAVITY_BOTTOM_LEFT: x -= p->w; break;
	case XDG_POSITIONER_GRAVITY_TOP_RIGHT: y -= p->h; break;
	case XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT: break;
	}
	s->popup_x = x + p->dx;
	s->popup_y = y + p->dy;
	/* As for a toplevel, the role's event goes first and the xdg_surface configure ends the
	   sequence. */
	xdg_popup_send_configure(s->popup, s->popup_x, s->popup_y, p->w, p->h);
	xdg_surface_send_configure(s->xdg_surface, wl_display_next_serial(c.display));
}

/* Copies the client's buffer into s->pixels, packed to 4 bytes a pixel whatever the stride. It
   reads the surface's scale and both damage lists, so the commit has to set the scale before this
   and clear the damage after it. A buffer it cannot take is a protocol error or an out of memory
   error for the client, and the earlier picture stays as it was. */
static void keep_buffer(struct surface *s, struct wl_resource *buffer)
{
	struct wl_shm_buffer *shm = wl_shm_buffer_get(buffer);
	if (!shm) {
		wl_resource_post_error(buffer, 0, "only wl_shm buffers are shown here");
		return;
	}
	uint32_t format = wl_shm_buffer_get_format(shm);
	/* The two formats differ only in whether the fourth byte means anything. Copying, pixel_at and
	   dump can therefore treat them alike and need not remember which one came. */
	if (format != WL_SHM_FORMAT_ARGB8888 && format != WL_SHM_FORMAT_XRGB8888) {
		wl_resource_post_error(buffer, 0, "only (A|X)RGB8888 buffers are shown here");
		return;
	}
	int32_t w = wl_shm_buffer_get_width(shm), h = wl_shm_buffer_get_height(shm);
	int32_t stride = wl_shm_buffer_get_stride(shm);
	/* Copying by damage works only on a picture of the same size: with another width the rows kept
	   from before would lie at other places in memory. */
	if (s->pixels && w == s->width && h == s->height) {
		/* Only what the commit damaged, as a compositor uploads it: a
		 * whole buffer at scale 2 takes milliseconds, while the client
		 * may already be drawing its next picture. */
		wl_shm_buffer_begin_access(shm);
		const uint8_t *data = wl_shm_buffer_get_data(shm);
		/* Two passes over the two kinds of damage: surface units multiplied by the scale, then
		   buffer pixels with a factor of 1. */
		for (int k = 0; k < 2; ++k) {
			const struct rects *r = k ? &s->buffer_damage : &s->damage;
			const int64_t unit = k ? 1 : s->scale;
			for (size_t i = 0; i < r->count; ++i) {
				const struct rect *d = &r->at[i];
				/* Cuts the rectangle to the buffer, as clients may damage more than they have. At
				   scale 2 the damage 5, 3, 10x4 covers columns 10 to 29 and rows 6 to 13. The sums
				   are 64-bit because a client may give the largest 32-bit size to mean everything,
				   and adding to it or scaling it would overflow. */
				const int64_t x0 = d->x * unit > 0 ? d->x * unit : 0, y0 = d->y * unit > 0 ? d->y * unit : 0;
				const int64_t x1 = ((int64_t)d->x + d->w) * unit < w ? ((int64_t)d->x + d->w) * unit : w;
				const int64_t y1 = ((int64_t)d->y + d->h) * unit < h ? ((int64_t)d->y + d->h) * unit : h;
				/* The test of x0 against x1 skips a rectangle that lies wholly beside the buffer;
				   its negative width would turn into a huge size in memcpy. */
				for (int64_t y = y0; y < y1 && x0 < x1; ++y)
					memcpy(s->pixels + ((size_t)y * w + x0) * 4, data + (size_t)y * stride + x0 * 4,
					       (size_t)(x1 - x0) * 4);
			}
		}
		wl_shm_buffer_end_access(shm);
		return;
	}
	/* The surface's pointer and size change only once this has succeeded, so after a failure the
	   old pixels still fit the old size. A NULL for a buffer without pixels is no failure, hence
	   the check of the size. */
	uint8_t *pixels = realloc(s->pixels, (size_t)w * h * 4);
	if (!pixels && (size_t)w * h != 0) {
		wl_client_post_no_memory(wl_resource_get_client(buffer));
		return;
	}
	s->pixels = pixels;
	s->width = w;
	s->height = h;
	/* Between begin and end libwayland handles a client that shrinks its shared memory file:
	   reading past its end becomes an error for that client instead of a crash here. */
	wl_shm_buffer_begin_access(shm);
	const uint8_t *data = wl_shm_buffer_get_data(shm);
	/* Row by row, because the client's stride may be wider than the 4 bytes a pixel that are kept. */
	for (int32_t y = 0; y < h; ++y)
		memcpy(s->pixels + (size_t)y * w * 4, data + (size_t)y * stride, (size_t)w * 4);
	wl_shm_buffer_end_access(shm);
}

/* The position must lie inside the last buffer; callers check that. Dropping the top byte keeps
   two pixels of the same colour from counting as different. memcpy reads the word out of a byte
   array without alignment or aliasing trouble. */
static uint32_t pixel_at(const struct surface *s, int32_t x, int32_t y)
{
	uint32_t p;
	memcpy(&p, s->pixels + ((size_t)y * s->width + x) * 4, sizeof p);
	return p & 0xFFFFFF; /* X of XRGB is anything */
}

/* Whether a buffer pixel lies in one of the rectangles once they are scaled. The right and lower
   edges are outside: 5, 3, 10x4 at scale 2 holds column 29 but not 30. As in keep_buffer, the
   64-bit scale keeps a very large rectangle from overflowing. */
static bool rects_hold(const struct rects *r, int64_t scale, int32_t x, int32_t y)
{
	for (size_t i = 0; i < r->count; ++i) {
		const struct rect *d = &r->at[i];
		if (x >= d->x * scale && x < ((int64_t)d->x + d->w) * scale && y >= d->y * scale
		    && y < ((int64_t)d->y + d->h) * scale)
			return true;
	}
	return false;
}

/* Callable with no watch set, which lets the paths that drop one, such as firing, replacing or
   losing the window, call it without asking first. */
static void free_watch(struct surface *s)
{
	if (!s->watch)
		return;
	free(s->watch->area);
	free(s->watch->before);
	free(s->watch->damaged);
	free(s->watch);
	s->watch = NULL;
}

/* After a commit that brought a buffer: whole says that it is all new. */
static void check_watch(struct surface *s, bool whole, int64_t at)
{
	struct watch *w = s->watch;
	if (!w)
		return;
	/* One changed pixel is enough within an area, but all the areas need one. They need not get it
	   in the same commit: a point inked by the first commit and another by the second fire
	   together at the second, if the first point still differs then. */
	bool inked = true;
	/* Runs on through all the areas and never restarts. The loops do not stop early when an area
	   is inked, because each pixel's damage flag has to be brought up to date at each commit. */
	size_t at_pixel = 0;
	for (size_t i = 0; i < w->count; ++i) {
		const int32_t *a = w->area + 4 * i;
		bool area_inked = false;
		for (int32_t y = a[1]; y < a[1] + a[3]; ++y)
			for (int32_t x = a[0]; x < a[0] + a[2]; ++x, ++at_pixel) {
				bool *damaged = &w->damaged[at_pixel];
				if (!*damaged)
					*damaged = whole || rects_hold(&s->damage, s->scale, x, y)
						   || rects_hold(&s->buffer_damage, 1, x, y);
				/* The window may have become smaller since the watch was set, so its pixels are
				   checked against the present size before one is read. Pixels now outside count as
				   unchanged. */
				area_inked = area_inked
					     || (*damaged && x < s->width && y < s->height
						 && pixel_at(s, x, y) != w->before[at_pixel]);
			}
		inked = inked && area_inked;
	}
	if (inked) {
		/* Printed before the watch is freed, as it still reads the id. The time is the one taken
		   when the commit came in. */
		reply("ink %d %u %lld", s->id, w->id, (long long)at);
		free_watch(s);
	}
}

/* Sends the one event a callback has and destroys it. Destroying takes the callback out of the
   list being walked, hence the safe form of the loop, and leaves the list empty. */
static void answer_frames(struct wl_list *callbacks, uint32_t time)
{
	struct wl_resource *callback, *next;
	wl_resource_for_each_safe(callback, next, callbacks) {
		wl_callback_send_done(callback, time);
		wl_resource_destroy(callback);
	}
}

/* A client may have bound the output more than once; each of its output objects gets an enter
   event of its own. The objects of other clients may not be named to it. */
static void enter_output(struct surface *s)
{
	struct wl_resource *output;
	wl_resource_for_each(output, &c.outputs)
		if (wl_resource_get_client(output) == wl_resource_get_client(s->resource))
			wl_surface_send_enter(s->resource, output);
	s->entered = true;
}

static void surface_commit(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	/* Taken before any work, so the time in an ink line does not include copying the buffer. */
	const int64_t at = now_ns();
	struct surface *s = surface_of(resource);
	/* Applied before keep_buffer and check_watch, which turn the damage of this same commit into
	   pixels with it. */
	s->scale = s->pending_scale;
	if (s->pending_buffer) {
		struct wl_resource *buffer = s->pending_buffer;
		/* The size before the copy. If it differs afterwards the whole picture was replaced, and
		   check_watch takes all its pixels as damaged. A surface starts at 0 by 0, so its first
		   buffer normally counts as whole. */
		const int32_t width = s->width, height = s->height;
		/* Unlinks the listener now that the commit takes the buffer over; the local pointer stays
		   good for the copy and the release below. */
		forget_pending_buffer(s);
		keep_buffer(s, buffer);
		++s->commits;
		/* Adds up both kinds of damage, which have to be counted before they are cleared further
		   down. */
		s->last_damage = s->damage.count + s->buffer_damage.count;
		check_watch(s, width != s->width || height != s->height, at);
		/* Qt stalls once all its buffers are out. */
		wl_buffer_send_release(buffer);
		/* A client learns its scale from the outputs it is on; at scale 1
		 * it need not be told. */
		if (!s->entered && c.scale != 1)
			enter_output(s);
	}
	/* Only after keep_buffer and check_watch have read them. Damage belongs to one commit and must
	   not reach the next. */
	s->damage.count = s->buffer_damage.count = 0;
	/* Qt hides a window whose frames never come. */
	if (c.frame_hz) {
		/* Appends the whole pending list behind the frames already due. The emptied head has to be
		   initialized again, because wl_list_insert_list leaves it pointing at the elements that
		   have moved. */
		wl_list_insert_list(s->due_frames.prev, &s->pending_frames);
		wl_list_init(&s->pending_frames);
	} else {
		answer_frames(&s->pending_frames, now_ms());
	}
	/* Qt draws nothing before its first configure. */
	if (!s->configured && s->role != ROLE_NONE) {
		/* Happens once for each role, at the first commit after it was given. role_gone clears the
		   flag, so a surface that gets another role is configured again. */
		s->configured = true;
		if (s->role == ROLE_TOPLEVEL)
			configure_toplevel(s);
		else
			configure_popup(s);
	}
}

/* The display's tick: every frame committed since is shown. */
static int display_tick(int fd, uint32_t mask, void *data)
{
	(void)mask, (void)data;
	/* A timerfd gives the number of expiries since the last read as 8 bytes. After a delay one
	   read takes them all, so several missed ticks make one answer. The descriptor does not block:
	   with nothing to read the function just returns. */
	uint64_t ticks;
	if (read(fd, &ticks, sizeof ticks) != sizeof ticks)
		return 0;
	/* Read once, so that all frames answered at one tick carry the same time. */
	const uint32_t time = now_ms();
	struct surface *s;
	wl_list_for_each(s, &c.surfaces, link)
		answer_frames(&s->due_frames, time);
	return 0;
}

/* Drops empty rectangles, so they count neither as damage nor in last_damage. The room doubles
   from 8 to 16 to 32 and so on; if it cannot grow, the old array stays good and the client gets
   the error. */
static void add_rect(struct wl_resource *resource, struct rects *r, int32_t x, int32_t y, int32_t w, int32_t h)
{
	if (w <= 0 || h <= 0)
		return;
	if (r->count == r->room) {
		size_t room = r->room ? 2 * r->room : 8;
		struct rect *at = realloc(r->at, room * sizeof *at);
		if (!at) {
			wl_client_post_no_memory(wl_resource_get_client(resource));
			return;
		}
		r->at = at;
		r->room = room;
	}
	r->at[r->count++] = (struct rect){x, y, w, h};
}

static void surface_damage(struct wl_client *client, struct wl_resource *resource, int32_t x, int32_t y, int32_t w,
			   int32_t h)
{
	(void)client;
	/* Kept apart from buffer damage and not converted yet: the scale that applies is the one in
	   force at the commit, which the client may still change. */
	add_rect(resource, &surface_of(resource)->damage, x, y, w, h);
}

static void surface_damage_buffer(struct wl_client *client, struct wl_resource *resource, int32_t x, int32_t y,
				  int32_t w, int32_t h)
{
	(void)client;
	add_rect(resource, &surface_of(resource)->buffer_damage, x, y, w, h);
}

static void surface_buffer_scale(struct wl_client *client, struct wl_resource *resource, int32_t scale)
{
	(void)client;
	/* A scale below 1 is a protocol error. It also protects list_windows, which divides by the
	   scale. */
	if (scale < 1) {
		wl_resource_post_error(resource, WL_SURFACE_ERROR_INVALID_SCALE, "buffer scale %d", scale);
		return;
	}
	surface_of(resource)->pending_scale = scale;
}

/* This and the other handlers that ignore their arguments fill the places of requests with no
   effect here. The places may not be left NULL, since libwayland aborts the process when a client
   sends a request whose entry is NULL. */
static void ignore_region(struct wl_client *client, struct wl_resource *resource, struct wl_resource *region)
{
	(void)client, (void)resource, (void)region;
}

static void ignore_rectangle(struct wl_client *client, struct wl_resource *resource, int32_t x, int32_t y,
			     int32_t w, int32_t h)
{
	(void)client, (void)resource, (void)x, (void)y, (void)w, (void)h;
}

static void ignore_int(struct wl_client *client, struct wl_resource *resource, int32_t value)
{
	(void)client, (void)resource, (void)value;
}

static void ignore_offset(struct wl_client *client, struct wl_resource *resource, int32_t x, int32_t y)
{
	(void)client, (void)resource, (void)x, (void)y;
}

static const struct wl_surface_interface surface_impl = {
	.destroy = destroy_request,
	.attach = surface_attach,
	.damage = surface_damage,
	.frame = surface_frame,
	.set_opaque_region = ignore_region,
	.set_input_region = ignore_region,
	.commit = surface_commit,
	.set_buffer_transform = ignore_int,
	.set_buffer_scale = surface_buffer_scale,
	.damage_buffer = surface_damage_buffer,
	.offset = ignore_offset,
};

/* Runs when the client destroys the surface and when it disconnects, where its objects may go in
   another order than the protocol asks for. Each plain pointer to the surface held elsewhere has
   to be cleared before the memory goes: in role objects, both focuses, tablet proximity and child
   windows. A new field that points to a surface needs a line here too. */
static void surface_gone(struct wl_resource *resource)
{
	struct surface *s = surface_of(resource);
	/* A client that goes away may take the surface before its roles. */
	struct wl_resource *roles[] = {s->xdg_surface, s->toplevel, s->popup};
	for (size_t i = 0; i < sizeof roles / sizeof *roles; ++i)
		if (roles[i])
			wl_resource_set_user_data(roles[i], NULL);
	forget_pending_buffer(s);
	struct wl_resource *callback, *next;
	/* The callbacks go before the surface is freed, because each one unlinks itself from a list
	   whose head lies inside the surface. */
	wl_resource_for_each_safe(callback, next, &s->pending_frames)
		wl_resource_destroy(callback);
	wl_resource_for_each_safe(callback, next, &s->due_frames)
		wl_resource_destroy(callback);
	free_watch(s);
	free(s->damage.at);
	free(s->buffer_damage.at);
	if (c.pointer_focus == s)
		c.pointer_focus = NULL;
	if (c.keyboard_focus == s)
		c.keyboard_focus = NULL;
	struct tablet_seat *ts;
	/* From here on the tool counts as out of proximity for this client, without an event, as the
	   surface it would concern is gone. */
	wl_list_for_each(ts, &c.tablet_seats, link)
		for (int k = 0; k < TOOL_KINDS; ++k)
			if (ts->proximity[k] == s)
				ts->proximity[k] = NULL;
	struct surface *other;
	wl_list_for_each(other, &c.surfaces, link)
		if (other->parent == s)
			other->parent = NULL;
	wl_list_remove(&s->link);
	free(s->pixels);
	free(s->title);
	free(s->app_id);
	free(s);
}

/* ---- wl_compositor, wl_region ---- */

static const struct wl_region_interface region_impl = {
	.destroy = destroy_request,
	.add = ignore_rectangle,
	.subtract = ignore_rectangle,
};

static void create_surface(struct wl_client *client, struct wl_resource *resource, uint32_t id)
{
	/* If this fails the resource is not created either, so one check covers both failures; free
	   accepts the NULL. */
	struct surface *s = calloc(1, sizeof *s);
	struct wl_resource *r = s ? wl_resource_create(client, &wl_surface_interface,
						       wl_resource_get_version(resource), id) : NULL;
	if (!r) {
		free(s);
		wl_client_post_no_memory(client);
		return;
	}
	s->resource = r;
	s->scale = s->pending_scale = 1;
	/* Zeroed memory is not an empty wl_list: a head has to point to itself before anything is
	   inserted or walked. */
	wl_list_init(&s->pending_frames);
	wl_list_init(&s->due_frames);
	/* Appended, so "windows" lists surfaces in the order they were created. */
	wl_list_insert(c.surfaces.prev, &s->link);
	wl_resource_set_implementation(r, &surface_impl, s, surface_gone);
}

static void create_region(struct wl_client *client, struct wl_resource *resource, uint32_t id)
{
	(void)resource;
	/* Regions are taken but carry no data, since opaque and input regions change nothing here. */
	struct wl_resource *r = wl_resource_create(client, &wl_region_interface, 1, id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &region_impl, NULL, NULL);
}

static const struct wl_compositor_interface compositor_impl = {
	.create_surface = create_surface,
	.create_region = create_region,
};

/* Called when a client binds the global, with a version no higher than the one given to
   wl_global_create in main. The other bind functions work the same way. */
static void bind_compositor(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	(void)data;
	struct wl_resource *r = wl_resource_create(client, &wl_compositor_interface, version, id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &compositor_impl, NULL, NULL);
}

/* ---- xdg_wm_base ---- */

static void positioner_size(struct wl_client *client, struct wl_resource *resource, int32_t w, int32_t h)
{
	(void)client;
	struct positioner *p = wl_resource_get_user_data(resource);
	p->w = w, p->h = h;
}

static void positioner_anchor_rect(struct wl_client *client, struct wl_resource *resource, int32_t x, int32_t y,
				   int32_t w, int32_t h)
{
	(void)client;
	struct positioner *p = wl_resource_get_user_data(resource);
	p->ax = x, p->ay = y, p->aw = w, p->ah = h;
}

static void positioner_anchor(struct wl_client *client, struct wl_resource *resource, uint32_t anchor)
{
	(void)client;
	((struct positioner *)wl_resource_get_user_data(resource))->anchor = anchor;
}

static void positioner_gravity(struct wl_client *client, struct wl_resource *resource, uint32_t gravity)
{
	(void)client;
	((struct positioner *)wl_resource_get_user_data(resource))->gravity = gravity;
}

static void positioner_offset(struct wl_client *client, struct wl_resource *resource, int32_t x, int32_t y)
{
	(void)client;
	struct positioner *p = wl_resource_get_user_data(resource);
	p->dx = x, p->dy = y;
}

static void ignore_uint(struct wl_client *client, struct wl_resource *resource, uint32_t value)
{
	(void)client, (void)resource, (void)value;
}

static void ignore_nothing(struct wl_client *client, struct wl_resource *resource)
{
	(void)client, (void)resource;
}

static void ignore_size(struct wl_client *client, struct wl_resource *resource, int32_t w, int32_t h)
{
	(void)client, (void)resource, (void)w, (void)h;
}

static const struct xdg_positioner_interface positioner_impl = {
	.destroy = destroy_request,
	.set_size = positioner_size,
	.set_anchor_rect = positioner_anchor_rect,
	.set_anchor = positioner_anchor,
	.set_gravity = positioner_gravity,
	.set_constraint_adjustment = ignore_uint,
	.set_offset = positioner_offset,
	.set_reactive = ignore_nothing,
	.set_parent_size = ignore_size,
	.set_parent_configure = ignore_uint,
};

/* The destroy handler for a resource that owns a plain block of memory. It covers both a destroy
   request and a client that disconnects. */
static void free_user_data(struct wl_resource *resource)
{
	free(wl_resource_get_user_data(resource));
}

static void create_positioner(struct wl_client *client, struct wl_resource *resource, uint32_t id)
{
	struct positioner *p = calloc(1, sizeof *p);
	struct wl_resource *r = p ? wl_resource_create(client, &xdg_positioner_interface,
						       wl_resource_get_version(resource), id) : NULL;
	if (!r) {
		free(p);
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &positioner_impl, p, free_user_data);
}

/* The window a dialog belongs to: "parent" in "windows", as for popups. */
static void toplevel_parent(struct wl_client *client, struct wl_resource *resource, struct wl_resource *parent)
{
	(void)client;
	surface_of(resource)->parent = parent ? surface_of(parent) : NULL;
}

static void replace_text(char **field, const char *text)
{
	/* If strdup fails the field becomes NULL, which json_text prints as an empty string. */
	free(*field);
	*field = strdup(text);
}

static void toplevel_title(struct wl_client *client, struct wl_resource *resource, const char *title)
{
	(void)client;
	/* The role object may outlive its surface when a client goes away, so the surface is checked
	   before its title is stored. */
	if (surface_of(resource))
		replace_text(&surface_of(resource)->title, title);
}

static void toplevel_app_id(struct wl_client *client, struct wl_resource *resource, const char *app_id)
{
	(void)client;
	if (surface_of(resource))
		replace_text(&surface_of(resource)->app_id, app_id);
}

static void toplevel_window_menu(struct wl_client *client, struct wl_resource *resource, struct wl_resource *seat,
				 uint32_t serial, int32_t x, int32_t y)
{
	(void)client, (void)resource, (void)seat, (void)serial, (void)x, (void)y;
}

static void toplevel_move(struct wl_client *client, struct wl_resource *resource, struct wl_resource *seat,
			  uint32_t serial)
{
	(void)client, (void)resource, (void)seat, (void)serial;
}

static void toplevel_resize(struct wl_client *client, struct wl_resource *resource, struct wl_resource *seat,
			    uint32_t serial, uint32_t edges)
{
	(void)client, (void)resource, (void)seat, (void)serial, (void)edges;
}

/* Before the first configure the wish is only stored, and the configure at the first commit
   carries it. After that a new configure goes out at once, also when the state is the same as
   before. Going back sends size 0 by 0, so the client picks its own. */
static void set_maximized(struct surface *s, bool maximized)
{
	if (!s)
		return;
	s->wants_maximized = maximized;
	if (s->configured)
		configure_toplevel(s);
}

static void toplevel_maximize(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	set_maximized(surface_of(resource), true);
}

static void toplevel_unmaximize(struct wl_client *client, struct wl_resource *resource)
{
	(void)client;
	set_maximized(surface_of(resource), false);
}

static void toplevel_fullscreen(struct wl_client *client, struct wl_resource *resource, struct wl_resource *output)
{
	(void)client, (void)resource, (void)output;
}

static const struct xdg_toplevel_interface toplevel_impl = {
	.destroy = destroy_request,
	.set_parent = toplevel_parent,
	.set_title = toplevel_title,
	.set_app_id = toplevel_app_id,
	.show_window_menu = toplevel_window_menu,
	.move = toplevel_move,
	.resize = toplevel_resize,
	.set_max_size = ignore_size,
	.set_min_size = ignore_size,
	.set_maximized = toplevel_maximize,
	.unset_maximized = toplevel_unmaximize,
	.set_fullscreen = toplevel_fullscreen,
	.unset_fullscreen = ignore_nothing,
	.set_minimized = ignore_nothing,
};

static void popup_grab(struct wl_client *client, struct wl_resource *resource, struct wl_resource *seat,
		       uint32_t serial)
{
	(void)client, (void)resource, (void)seat, (void)serial;
}

static void popup_reposition(struct wl_client *client, struct wl_resource *resource, struct wl_resource *positioner,
			     uint32_t token)
{
	(void)client, (void)token;
	struct surface *s = surface_of(resource);
	if (!s)
		return;
	/* Copied as in xdg_get_popup, so later changes to the positioner do not matter. */
	s->placement = *(struct positioner *)wl_resource_get_user_data(positioner);
	/* The token goes out before the configure events that belong to it, which is how the client
	   matches them to its request. */
	xdg_popup_send_repositioned(resource, token);
	configure_popup(s);
}

static const struct xdg_popup_interface popup_impl = {
	.destroy = destroy_request,
	.grab = popup_grab,
	.reposition = popup_reposition,
};

/* A window's role object going leaves the surface, which may get another. */
static void role_gone(struct wl_resource *resource)
{
	struct surface *s = surface_of(resource);
	if (!s)
		return;
	/* A surface has at most one of the two, so clearing both needs no test. The id goes as well:
	   commands that name the old window find nothing, and a new role gets a new number. The copied
	   pixels stay. */
	s->toplevel = s->popup = NULL;
	s->role = ROLE_NONE;
	s->id = 0;
	s->configured = s->wants_maximized = false;
	free_watch(s);
	if (c.pointer_focus == s)
		c.pointer_focus = NULL;
	if (c.keyboard_focus == s)
		c.keyboard_focus = NULL;
}

/* The checks and bookkeeping common to toplevels and popups. The role itself is set by the caller
   once its resource exists. A second role on the same surface is a protocol error. */
static bool give_role(struct wl_client *client, struct surface *s, struct wl_resource *xdg_surface)
{
	if (s->role != ROLE_NONE) {
		wl_resource_post_error(xdg_surface, XDG_SURFACE_ERROR_ALREADY_CONSTRUCTED, "already has a role");
		return false;
	}
	(void)client;
	s->id = ++c.next_id;
	/* Starting again from 0 keeps dump and watch from showing the picture of an earlier role as
	   that of the new window. */
	s->commits = 0;
	return true;
}

static void xdg_get_toplevel(struct wl_client *client, struct wl_resource *resource, uint32_t id)
{
	struct surface *s = surface_of(resource);
	if (!s || !give_role(client, s, resource))
		return;
	struct wl_resource *r = wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(resource), id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	s->role = ROLE_TOPLEVEL;
	s->toplevel = r;
	wl_resource_set_implementation(r, &toplevel_impl, s, role_gone);
}

static void xdg_get_popup(struct wl_client *client, struct wl_resource *resource, uint32_t id,
			  struct wl_resource *parent, struct wl_resource *positioner)
{
	struct surface *s = surface_of(resource);
	if (!s || !give_role(client, s, resource))
		return;
	struct wl_resource *r = wl_resource_create(client, &xdg_popup_interface, wl_resource_get_version(resource), id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	s->role = ROLE_POPUP;
	s->popup = r;
	/* The parent given here is an xdg_surface, whose user data is the surface as well. It may be
	   null, and "windows" then reports 0. */
	s->parent = parent ? surface_of(parent) : NULL;
	s->placement = *(struct positioner *)wl_resource_get_user_data(positioner);
	wl_resource_set_implementation(r, &popup_impl, s, role_gone);
}

/* The window geometry is ignored, so the size in "windows" is that of the whole buffer, including
   any shadow the client draws around its window. */
static const struct xdg_surface_interface xdg_surface_impl = {
	.destroy = destroy_request,
	.get_toplevel = xdg_get_toplevel,
	.get_popup = xdg_get_popup,
	.set_window_geometry = ignore_rectangle,
	.ack_configure = ignore_uint,
};

/* Only forgets the pointer. The toplevel or popup object has its own handler, which takes the role
   away. */
static void xdg_surface_gone(struct wl_resource *resource)
{
	struct surface *s = surface_of(resource);
	if (s)
		s->xdg_surface = NULL;
}

static void get_xdg_surface(struct wl_client *client, struct wl_resource *resource, uint32_t id,
			    struct wl_resource *surface)
{
	struct surface *s = surface_of(surface);
	struct wl_resource *r = wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(resource), id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	s->xdg_surface = r;
	wl_resource_set_implementation(r, &xdg_surface_impl, s, xdg_surface_gone);
}

static void run_commands(void);

/* An idle callback runs once, when the loop gets to it, so nothing has to be removed here. */
static void resume_commands(void *data)
{
	(void)data;
	run_commands();
}

/* The waiting commands run from the event loop, not from within a client's
 * request or its destruction. */
static void end_sync(const char *answer)
{
	/* Cleared before the waiting commands can run, as run_commands stops at once while it is set.
	   The answer is printed through "%s", so that a percent sign in it could do no harm. */
	c.syncing = NULL;
	reply("%s", answer);
	wl_event_loop_add_idle(wl_display_get_event_loop(c.display), resume_commands, NULL);
}

static void wm_base_pong(struct wl_client *client, struct wl_resource *resource, uint32_t serial)
{
	(void)client;
	/* Both must match, so a pong for some other ping does not end the wait. */
	if (resource == c.syncing && serial == c.sync_serial)
		end_sync("ok");
}

static void wm_base_gone(struct wl_resource *resource)
{
	/* Unlinked before the wait ends, so a following sync cannot pick this resource. Without the
	   answer below a test would wait forever for a client that crashed. */
	wl_list_remove(wl_resource_get_link(resource));
	if (resource == c.syncing)
		end_sync("err the client went away before its pong");
}

static const struct xdg_wm_base_interface wm_base_impl = {
	.destroy = destroy_request,
	.create_positioner = create_positioner,
	.get_xdg_surface = get_xdg_surface,
	.pong = wm_base_pong,
};

static void bind_wm_base(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	(void)data;
	struct wl_resource *r = wl_resource_create(client, &xdg_wm_base_interface, version, id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &wm_base_impl, NULL, wm_base_gone);
	/* Listed only so that sync can find an object of the window's client to ping. */
	wl_list_insert(&c.wm_bases, wl_resource_get_link(r));
}

/* ---- wl_seat: a pointer and a keyboard ---- */

static void pointer_cursor(struct wl_client *client, struct wl_resource *resource, uint32_t serial,
			   struct wl_resource *surface, int32_t x, int32_t y)
{
	(void)client, (void)resource, (void)serial, (void)surface, (void)x, (void)y;
}

static const struct wl_pointer_interface pointer_impl = {
	.set_cursor = pointer_cursor,
	.release = destroy_request,
};

static const struct wl_keyboard_interface keyboard_impl = {
	.release = destroy_request,
};

static const struct wl_touch_interface touch_impl = {
	.release = destroy_request,
};

static void seat_get_pointer(struct wl_client *client, struct wl_resource *resource, uint32_t id)
{
	struct wl_resource *r = wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(resource), id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &pointer_impl, NULL, unlink_resource);
	/* A client may hold several pointer objects. The functions that send input walk this list and
	   serve each one that belongs to the client of the focused window. */
	wl_list_insert(&c.pointers, wl_resource_get_link(r));
}

static void seat_get_keyboard(struct wl_client *client, struct wl_resource *resource, uint32_t id)
{
	struct wl_resource *r = wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(resource), id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &keyboard_impl, NULL, unlink_resource);
	wl_list_insert(&c.keyboards, wl_resource_get_link(r));
	/* No keymap event: Qt then takes its default (us) keymap. Keys repeat
	 * only as the test sends them. */
	if (wl_resource_get_version(r) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION)
		wl_keyboard_send_repeat_info(r, 0, 0);
}

static void seat_get_touch(struct wl_client *client, struct wl_resource *resource, uint32_t id)
{
	struct wl_resource *r = wl_resource_create(client, &wl_touch_interface, wl_resource_get_version(resource), id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	/* The seat does not announce touch, but a client that asks for it still gets an object, which
	   stays silent. It is in no list and so needs no destroy handler. */
	wl_resource_set_implementation(r, &touch_impl, NULL, NULL);
}

static const struct wl_seat_interface seat_impl = {
	.get_pointer = seat_get_pointer,
	.get_keyboard = seat_get_keyboard,
	.get_touch = seat_get_touch,
	.release = destroy_request,
};

static void bind_seat(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	(void)data;
	struct wl_resource *r = wl_resource_create(client, &wl_seat_interface, version, id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &seat_impl, NULL, NULL);
	wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
	/* An event newer than the version the client bound is unknown to it and would break its
	   connection, so later events are sent only after a check like this one. */
	if (version >= WL_SEAT_NAME_SINCE_VERSION)
		wl_seat_send_name(r, "seat0");
}

/* ---- wl_data_device_manager: taken, never used ---- */

static void data_source_offer(struct wl_client *client, struct wl_resource *resource, const char *mime_type)
{
	(void)client, (void)resource, (void)mime_type;
}

static const struct wl_data_source_interface data_source_impl = {
	.offer = data_source_offer,
	.destroy = destroy_request,
	.set_actions = ignore_uint,
};

static void data_device_start_drag(struct wl_client *client, struct wl_resource *resource, struct wl_resource *source,
				   struct wl_resource *origin, struct wl_resource *icon, uint32_t serial)
{
	(void)client, (void)resource, (void)source, (void)origin, (void)icon, (void)serial;
}

static void data_device_set_selection(struct wl_client *client, struct wl_resource *resource,
				      struct wl_resource *source, uint32_t serial)
{
	(void)client, (void)resource, (void)source, (void)serial;
}

static const struct wl_data_device_interface data_device_impl = {
	.start_drag = data_device_start_drag,
	.set_selection = data_device_set_selection,
	.release = destroy_request,
};

/* An object with no state of its own: only its requests matter. */
static void plain_object(struct wl_client *client, const struct wl_interface *interface, uint32_t version,
			 uint32_t id, const void *implementation)
{
	struct wl_resource *r = wl_resource_create(client, interface, (int)version, id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, implementation, NULL, NULL);
}

static void create_data_source(struct wl_client *client, struct wl_resource *resource, uint32_t id)
{
	plain_object(client, &wl_data_source_interface, wl_resource_get_version(resource), id, &data_source_impl);
}

static void get_data_device(struct wl_client *client, struct wl_resource *resource, uint32_t id,
			    struct wl_resource *seat)
{
	(void)seat;
	plain_object(client, &wl_data_device_interface, wl_resource_get_version(resource), id, &data_device_impl);
}

static const struct wl_data_device_manager_interface data_device_manager_impl = {
	.create_data_source = create_data_source,
	.get_data_device = get_data_device,
};

static void bind_data_device_manager(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	(void)data;
	plain_object(client, &wl_data_device_manager_interface, version, id, &data_device_manager_impl);
}

/* ---- wl_output ---- */

static const struct wl_output_interface output_impl = {
	.release = destroy_request,
};

static void bind_output(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	(void)data;
	struct wl_resource *r = wl_resource_create(client, &wl_output_interface, version, id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &output_impl, NULL, unlink_resource);
	/* Listed for enter_output. The geometry sent next is in millimetres and computed in integers:
	   1280 units give 1280 * 254 / 960 = 338, and 800 give 211. */
	wl_list_insert(&c.outputs, wl_resource_get_link(r));
	/* About 96 dots per inch at scale 1. */
	wl_output_send_geometry(r, 0, 0, c.width * 254 / 960, c.height * 254 / 960, WL_OUTPUT_SUBPIXEL_NONE,
				"Vorlix", "test output", WL_OUTPUT_TRANSFORM_NORMAL);
	/* The mode is in real pixels, so units times the scale, and its rate in thousandths of a
	   hertz: 60 is sent as 60000. Without --frame-hz a rate of 60 is announced although frames are
	   answered at once. */
	wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, c.width * c.scale,
			    c.height * c.scale, (c.frame_hz ? c.frame_hz : 60) * 1000);
	if (version >= WL_OUTPUT_SCALE_SINCE_VERSION)
		wl_output_send_scale(r, c.scale);
	/* Tells the client that the properties above belong together and may now be applied. */
	if (version >= WL_OUTPUT_DONE_SINCE_VERSION)
		wl_output_send_done(r);
}

/* ---- the tablet protocol ---- */

static struct tablet_seat *tablet_seat_of(struct wl_resource *resource)
{
	/* NULL for a tablet or tool that was unplugged or whose seat object has gone; the destroy
	   handlers below check for that. */
	return wl_resource_get_user_data(resource);
}

static void tablet_gone(struct wl_resource *resource)
{
	/* After a client destroys its tablet object the prox command is refused for it, because a
	   proximity event has to name a tablet. */
	struct tablet_seat *ts = tablet_seat_of(resource);
	if (ts && ts->tablet == resource)
		ts->tablet = NULL;
}

static void tool_gone(struct wl_resource *resource)
{
	struct tablet_seat *ts = tablet_seat_of(resource);
	if (!ts)
		return;
	/* Finds which tool this resource was and forgets its proximity too, so that later commands do
	   not send events to a destroyed object. */
	for (int k = 0; k < TOOL_KINDS; ++k)
		if (ts->tools[k] == resource) {
			ts->tools[k] = NULL;
			ts->proximity[k] = NULL;
		}
}

static const struct zwp_tablet_v2_interface tablet_impl = {
	.destroy = destroy_request,
};

static void tool_cursor(struct wl_client *client, struct wl_resource *resource, uint32_t serial,
			struct wl_resource *surface, int32_t x, int32_t y)
{
	(void)client, (void)resource, (void)serial, (void)surface, (void)x, (void)y;
}

static const struct zwp_tablet_tool_v2_interface tool_impl = {
	.set_cursor = tool_cursor,
	.destroy = destroy_request,
};

/* The tablet object is made by the server: id 0 lets libwayland choose the number. tablet_added
   has to go first, since it is what tells the client of the new object; the description follows
   and done ends it. c.tablet_name must be set before the call. */
static void announce_tablet(struct tablet_seat *ts)
{
	struct wl_client *client = wl_resource_get_client(ts->resource);
	struct wl_resource *r = wl_resource_create(client, &zwp_tablet_v2_interface, 1, 0);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &tablet_impl, ts, tablet_gone);
	ts->tablet = r;
	zwp_tablet_seat_v2_send_tablet_added(ts->resource, r);
	zwp_tablet_v2_send_name(r, c.tablet_name);
	zwp_tablet_v2_send_id(r, 0x056a, 0x0001);
	zwp_tablet_v2_send_done(r);
}

/* Follows the same order as announce_tablet: the object is introduced, then described, then done.
   The protocol splits the serial into two halves of 32 bits, and a test's serial fills only the
   low one. tool_add stores that serial before calling this. */
static void announce_tool(struct tablet_seat *ts, enum tool_kind kind)
{
	struct wl_client *client = wl_resource_get_client(ts->resource);
	struct wl_resource *r = wl_resource_create(client, &zwp_tablet_tool_v2_interface, 1, 0);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &tool_impl, ts, tool_gone);
	ts->tools[kind] = r;
	zwp_tablet_seat_v2_send_tool_added(ts->resource, r);
	zwp_tablet_tool_v2_send_type(r, kind == TOOL_PEN ? ZWP_TABLET_TOOL_V2_TYPE_PEN : ZWP_TABLET_TOOL_V2_TYPE_ERASER);
	zwp_tablet_tool_v2_send_hardware_serial(r, 0, c.tool_serials[kind]);
	zwp_tablet_tool_v2_send_capability(r, ZWP_TABLET_TOOL_V2_CAPABILITY_PRESSURE);
	zwp_tablet_tool_v2_send_done(r);
}

/* The client's tablet and tool objects can outlive the seat object. Their user data is cleared so
   that their own destroy handlers do not reach into freed memory, and the tools whose last events
   went here lose their active seat. */
static void tablet_seat_gone(struct wl_resource *resource)
{
	struct tablet_seat *ts = tablet_seat_of(resource);
	if (ts->tablet)
		wl_resource_set_user_data(ts->tablet, NULL);
	for (int k = 0; k < TOOL_KINDS; ++k)
		if (ts->tools[k])
			wl_resource_set_user_data(ts->tools[k], NULL);
	for (int k = 0; k < TOOL_KINDS; ++k)
		if (c.active[k] == ts)
			c.active[k] = NULL;
	wl_list_remove(&ts->link);
	free(ts);
}

static const struct zwp_tablet_seat_v2_interface tablet_seat_impl = {
	.destroy = destroy_request,
};

static void get_tablet_seat(struct wl_client *client, struct wl_resource *resource, uint32_t id,
			    struct wl_resource *seat)
{
	(void)seat;
	struct tablet_seat *ts = calloc(1, sizeof *ts);
	struct wl_resource *r = ts ? wl_resource_create(client, &zwp_tablet_seat_v2_interface,
							wl_resource_get_version(resource), id) : NULL;
	if (!r) {
		free(ts);
		wl_client_post_no_memory(client);
		return;
	}
	ts->resource = r;
	/* Being in this list is what makes later tablet_add and tool_add commands reach this client
	   too. */
	wl_list_insert(c.tablet_seats.prev, &ts->link);
	wl_resource_set_implementation(r, &tablet_seat_impl, ts, tablet_seat_gone);
	/* What is plugged in now is announced at once, as desktops do. */
	if (c.tablet_name)
		announce_tablet(ts);
	for (int k = 0; k < TOOL_KINDS; ++k)
		if (c.tools[k])
			announce_tool(ts, k);
}

static const struct zwp_tablet_manager_v2_interface tablet_manager_impl = {
	.get_tablet_seat = get_tablet_seat,
	.destroy = destroy_request,
};

static void bind_tablet_manager(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
	(void)data;
	struct wl_resource *r = wl_resource_create(client, &zwp_tablet_manager_v2_interface, version, id);
	if (!r) {
		wl_client_post_no_memory(client);
		return;
	}
	wl_resource_set_implementation(r, &tablet_manager_impl, NULL, NULL);
}

/* ---- the test's commands ---- */

static void json_text(FILE *out, const char *text)
{
	fputc('"', out);
	for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; ++p) {
		if (*p == '"' || *p == '\\')
			fprintf(out, "\\%c", *p);
		else if (*p < 0x20)
			fprintf(out, "\\u%04x", *p);
		else
			fputc(*p, out);
	}
	fputc('"', out);
}

/* Builds the answer in pieces on stdout; the closing reply adds the line end and flushes. Surfaces
   without a role are left out, and an empty list gives "ok []". */
static void list_windows(void)
{
	fputs("ok [", stdout);
	const char *comma = "";
	struct surface *s;
	wl_list_for_each(s, &c.surfaces, link) {
		if (s->role == ROLE_NONE)
			continue;
		printf("%s{\"id\":%d,\"role\":\"%s\",\"title\":", comma, s->id,
		       s->role == ROLE_TOPLEVEL ? "toplevel" : "popup");
		json_text(stdout, s->title);
		fputs(",\"app_id\":", stdout);
		json_text(stdout, s->app_id);
		printf(",\"width\":%d,\"height\":%d,\"scale\":%d,\"commits\":%u,\"damage\":%zu,\"maximized\":%s,"
		       "\"parent\":%d,\"x\":%d,\"y\":%d}",
		       s->width / s->scale, s->height / s->scale, s->scale, s->commits, s->last_damage,
		       s->wants_maximized ? "true" : "false", s->parent ? s->parent->id : 0, s->popup_x, s->popup_y);
		/* Set only after a window was printed, so the first one has no comma before it. */
		comma = ",";
	}
	reply("]");
}

static void dump(struct surface *s, const char *path)
{
	/* Before the first buffer there are no pixels to write. */
	if (!s->commits) {
		reply("err window %d has shown nothing yet", s->id);
		return;
	}
	FILE *f = fopen(path, "wb");
	if (!f) {
		reply("err %s: %s", path, strerror(errno));
		return;
	}
	fprintf(f, "P6\n%d %d\n255\n", s->width, s->height);
	for (size_t i = 0; i < (size_t)s->width * s->height; ++i) {
		/* Little-endian (A|X)RGB words: B, G, R, A in memory. */
		const uint8_t *p = s->pixels + i * 4;
		/* Red is 0x00FF0000 as a word and 00 00 FF 00 in memory, so reading bytes 2, 1, 0 gives FF
		   00 00, the order PPM wants. */
		const uint8_t rgb[3] = {p[2], p[1], p[0]};
		fwrite(rgb, 1, 3, f);
	}
	/* Output is buffered, so a full disk may show only here. The answer goes out after the file is
	   closed, so a test that reads "ok" can open the complete file. */
	bool ok = fclose(f) == 0;
	if (ok)
		reply("ok %d %d %d", s->width, s->height, s->scale);
	else
		reply("err %s: %s", path, strerror(errno));
}

/* Surface units as in "X Y [X Y]..." (points: areas of the one pixel
 * under each) or, with corners, "X0 Y0 X1 Y1 [X0 Y0 X1 Y1]..." (areas of
 * every pixel under a rectangle, its edges included), each to the buffer's
 * pixels: gives how many areas, 0 when there are none, the numbers do not
 * come in whole points or rectangles, or any falls outside s's last
 * buffer. */
static size_t watched_areas(const struct surface *s, const char *text, bool corners, int32_t **area)
{
	/* Numbers an area takes: both corners of a rectangle, or the two coordinates of a point. */
	const size_t numbers = corners ? 4 : 2;
	size_t count = 0;
	*area = NULL;
	for (;;) {
		double v[4];
		size_t n = 0;
		/* Moves text on only past what was parsed. Stopping with n at 0 is the normal end of the
		   list; stopping later leaves an incomplete point or rectangle, which is refused below. */
		for (char *end; n < numbers; ++n, text = end) {
			v[n] = strtod(text, &end);
			if (end == text)
				break;
		}
		if (n == 0)
			break;
		/* A point becomes a rectangle whose two corners are the same, and from here on both forms
		   take the same path. */
		if (!corners)
			v[2] = v[0], v[3] = v[1];
		/* Rounds down to the pixel that holds the position. A rectangle from 10 to 12 at scale 2
		   runs from pixel 20 to pixel 24. */
		const double x0 = floor(v[0] * s->scale), y0 = floor(v[1] * s->scale);
		const double x1 = floor(v[2] * s->scale), y1 = floor(v[3] * s->scale);
		int32_t *grown = realloc(*area, (count + 1) * 4 * sizeof **area);
		/* The range test is written as what must hold and then negated, so that a NaN, which
		   strtod accepts, fails it as well. It also comes before the conversion to 32-bit
		   integers, which is defined only for values that fit. */
		if (n != numbers || !grown || !(x0 >= 0 && x0 <= x1 && x1 < s->width && y0 >= 0 && y0 <= y1 && y1 < s->height)) {
			/* After a successful realloc the old pointer is no longer valid, and after a failed
			   one the old block is still allocated, so exactly one of the two is freed. */
			free(grown ? grown : *area);
			*area = NULL;
			return 0;
		}
		*area = grown;
		int32_t *a = *area + 4 * count;
		a[0] = (int32_t)x0;
		a[1] = (int32_t)y0;
		/* Both edges belong to the area, so pixels 20 to 24 make a width of 5, and a point a width
		   of 1. */
		a[2] = (int32_t)(x1 - x0) + 1;
		a[3] = (int32_t)(y1 - y0) + 1;
		++count;
	}
	/* The list ended where no number could be read. Anything but spaces there, as in "10 20 abc",
	   makes the whole command fail instead of dropping the tail. */
	if (text[strspn(text, " ")] != '\0') {
		free(*area);
		*area = NULL;
		return 0;
	}
	return count;
}

static void watch(char *args, bool corners)
{
	const char *usage = corners ? "watch-any WIN X0 Y0 X1 Y1 [X0 Y0 X1 Y1]..." : "watch WIN X Y [X Y]...";
	char *rest = args;
	/* Leaves rest just behind the id, where the coordinates start. With no arguments, or no
	   number, the id is 0, which no window has, and the usage is printed. */
	const long id = args ? strtol(args, &rest, 10) : 0;
	struct surface *s = window((int)id);
	if (!s) {
		reply("err %s", usage);
		return;
	}
	if (!s->commits) {
		reply("err window %d has shown nothing yet", s->id);
		return;
	}
	int32_t *area;
	/* Sets area on failure too, to NULL, so it may be freed below in any case. */
	const size_t count = watched_areas(s, rest, corners, &area);
	size_t pixels = 0;
	for (size_t i = 0; i < count; ++i)
		pixels += (size_t)area[4 * i + 2] * (size_t)area[4 * i + 3];
	/* Each allocation is tried only if the one before gave something, and none when there is no
	   area. One test of the last pointer therefore covers bad arguments and lack of memory; count
	   tells them apart for the message. */
	struct watch *w = count ? calloc(1, sizeof *w) : NULL;
	uint32_t *before = w ? calloc(pixels, sizeof *before) : NULL;
	bool *damaged = before ? calloc(pixels, sizeof *damaged) : NULL;
	if (!damaged) {
		free(area);
		free(w);
		free(before);
		if (count)
			reply("err out of memory");
		else
			reply("err %s within the window's last buffer", usage);
		return;
	}
	/* Records the picture as it is now, in the order in which check_watch will compare it. A
	   single index runs through all the areas. */
	size_t at = 0;
	for (size_t i = 0; i < count; ++i) {
		const int32_t *a = area + 4 * i;
		for (int32_t y = a[1]; y < a[1] + a[3]; ++y)
			for (int32_t x = a[0]; x < a[0] + a[2]; ++x)
				before[at++] = pixel_at(s, x, y);
	}
	*w = (struct watch){++c.next_watch, count, area, pixels, before, damaged};
	/* The earlier watch goes only when the new one is complete, so a command that fails leaves it
	   in place. */
	free_watch(s);
	s->watch = w;
	reply("ok %u", w->id);
}

static struct wl_client *client_of(struct surface *s)
{
	return wl_resource_get_client(s->resource);
}

/* Groups the pointer events before it into one step. Clients that bound an older version do not
   know the event and must not get it. */
static void pointer_frame(struct wl_resource *r)
{
	if (wl_resource_get_version(r) >= WL_POINTER_FRAME_SINCE_VERSION)
		wl_pointer_send_frame(r);
}

/* Tells the old window's client that the pointer left, then the new one's that it entered, and
   sends the motion in any case. Position arguments are whole surface units. All objects of one
   client get the same serial for the same event. */
static void pointer_to(struct surface *s, int32_t x, int32_t y)
{
	struct wl_resource *r;
	if (c.pointer_focus != s) {
		if (c.pointer_focus) {
			uint32_t serial = wl_display_next_serial(c.display);
			wl_resource_for_each(r, &c.pointers)
				if (wl_resource_get_client(r) == client_of(c.pointer_focus)) {
					wl_pointer_send_leave(r, serial, c.pointer_focus->resource);
					pointer_frame(r);
				}
		}
		uint32_t serial = wl_display_next_serial(c.display);
		wl_resource_for_each(r, &c.pointers)
			if (wl_resource_get_client(r) == client_of(s))
				wl_pointer_send_enter(r, serial, s->resource, wl_fixed_from_int(x), wl_fixed_from_int(y));
		c.pointer_focus = s;
	}
	c.pointer_x = x, c.pointer_y = y;
	wl_resource_for_each(r, &c.pointers)
		if (wl_resource_get_client(r) == client_of(s)) {
			wl_pointer_send_motion(r, now_ms(), wl_fixed_from_int(x), wl_fixed_from_int(y));
			pointer_frame(r);
		}
}

/* Goes to the window the pointer is over. False when there is none, which the command reports as
   an error. */
static bool button(bool down)
{
	if (!c.pointer_focus)
		return false;
	uint32_t serial = wl_display_next_serial(c.display);
	struct wl_resource *r;
	wl_resource_for_each(r, &c.pointers)
		if (wl_resource_get_client(r) == client_of(c.pointer_focus)) {
			wl_pointer_send_button(r, serial, now_ms(), BTN_LEFT,
					       down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
			pointer_frame(r);
		}
	return true;
}

/* The mask goes out as modifiers held down; latched and locked ones and the layout group are
   always 0. */
static void send_modifiers(struct wl_client *client, uint32_t serial)
{
	struct wl_resource *r;
	wl_resource_for_each(r, &c.keyboards)
		if (wl_resource_get_client(r) == client)
			wl_keyboard_send_modifiers(r, serial, c.modifiers, 0, 0, 0);
}

/* Does nothing when the window has the keyboard already, so repeated key commands cause no extra
   leave and enter. Otherwise the old window is told first, and the modifiers follow the enter, as
   the protocol asks, so that the new window knows what is held. */
static void keyboard_to(struct surface *s)
{
	if (c.keyboard_focus == s)
		return;
	struct wl_resource *r;
	if (c.keyboard_focus) {
		uint32_t serial = wl_display_next_serial(c.display);
		wl_resource_for_each(r, &c.keyboards)
			if (wl_resource_get_client(r) == client_of(c.keyboard_focus))
				wl_keyboard_send_leave(r, serial, c.keyboard_focus->resource);
	}
	uint32_t serial = wl_display_next_serial(c.display);
	struct wl_array keys;
	/* An empty list of pressed keys: keys are not tracked across windows, so one still down is not
	   reported to the new window. */
	wl_array_init(&keys);
	wl_resource_for_each(r, &c.keyboards)
		if (wl_resource_get_client(r) == client_of(s))
			wl_keyboard_send_enter(r, serial, s->resource, &keys);
	wl_array_release(&keys);
	c.keyboard_focus = s;
	send_modifiers(client_of(s), serial);
}

static void key(struct surface *s, uint32_t code, bool down)
{
	/* Focus first, since clients expect key events only for a surface the keyboard has entered. */
	keyboard_to(s);
	uint32_t serial = wl_display_next_serial(c.display);
	struct wl_resource *r;
	wl_resource_for_each(r, &c.keyboards)
		if (wl_resource_get_client(r) == client_of(s))
			wl_keyboard_send_key(r, serial, now_ms(), code,
					     down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

/* Gives -1 for an unknown name and for none at all, so callers can pass a missing word straight
   on. */
static int tool_kind(const char *name)
{
	for (int k = 0; k < TOOL_KINDS; ++k)
		if (name && strcmp(name, tool_names[k]) == 0)
			return k;
	return -1;
}

static void tablet_add(const char *name)
{
	if (c.tablet_name) {
		reply("err a tablet is plugged in already");
		return;
	}
	/* Stored before the loop, because announce_tablet sends it, and kept for clients that ask for
	   a tablet seat later. */
	c.tablet_name = strdup(name);
	struct tablet_seat *ts;
	wl_list_for_each(ts, &c.tablet_seats, link)
		announce_tablet(ts);
	reply("ok");
}

static void tablet_remove(void)
{
	if (!c.tablet_name) {
		reply("err no tablet");
		return;
	}
	free(c.tablet_name);
	c.tablet_name = NULL;
	struct tablet_seat *ts;
	wl_list_for_each(ts, &c.tablet_seats, link)
		if (ts->tablet) {
			zwp_tablet_v2_send_removed(ts->tablet);
			/* Once removed, the object belongs to no seat: when the client destroys it in answer,
			   tablet_gone finds NULL and leaves the seat alone, even if a new tablet has been
			   plugged in by then. */
			wl_resource_set_user_data(ts->tablet, NULL);
			ts->tablet = NULL;
		}
	reply("ok");
}

static void tool_add(int kind, uint32_t serial)
{
	if (c.tools[kind]) {
		reply("err the %s is there already", tool_names[kind]);
		return;
	}
	/* The state is set before the clients are told. announce_tool reads the serial from it, and
	   get_tablet_seat uses it for clients that come later. */
	c.tools[kind] = true;
	c.tool_serials[kind] = serial;
	struct tablet_seat *ts;
	wl_list_for_each(ts, &c.tablet_seats, link)
		announce_tool(ts, kind);
	reply("ok");
}

static void tool_remove(int kind)
{
	if (!c.tools[kind]) {
		reply("err no %s", tool_names[kind]);
		return;
	}
	c.tools[kind] = false;
	struct tablet_seat *ts;
	wl_list_for_each(ts, &c.tablet_seats, link)
		if (ts->tools[kind]) {
			/* A tool that is still over a window leaves it first, in a batch of its own, so the
			   client does not lose the tool in the middle of a stroke. */
			if (ts->proximity[kind]) {
				zwp_tablet_tool_v2_send_proximity_out(ts->tools[kind]);
				zwp_tablet_tool_v2_send_frame(ts->tools[kind], now_ms());
			}
			zwp_tablet_tool_v2_send_removed(ts->tools[kind]);
			wl_resource_set_user_data(ts->tools[kind], NULL);
			ts->tools[kind] = NULL;
			ts->proximity[kind] = NULL;
		}
	reply("ok");
}

/* The tablet seat of the client that shows s. */
static struct tablet_seat *tool_seat(int kind, struct surface *s)
{
	struct tablet_seat *ts;
	wl_list_for_each(ts, &c.tablet_seats, link)
		if (ts->tools[kind] && wl_resource_get_client(ts->resource) == client_of(s))
			return ts;
	return NULL;
}

static void tool_command(const char *verb, char *args)
{
	/* Starting strtok again here is fine, as command has already taken the rest of the line. With
	   no arguments it finds nothing left there, gives NULL, and tool_kind turns that into -1. */
	char *name = strtok(args, " ");
	int kind = tool_kind(name);
	if (kind < 0) {
		reply("err no tool named %s", name ? name : "");
		return;
	}
	/* An empty set of delimiters gives the rest of the line in one piece, for sscanf to read. */
	char *rest = strtok(NULL, "");
	struct tablet_seat *ts = c.active[kind];
	/* Whether the tool is over a window now. Motion, down, up and leaving need that; entering
	   needs the opposite. */
	bool in = ts && ts->tools[kind] && ts->proximity[kind];
	/* Handled before the check for proximity, because the batch that takes the tool out also has
	   to be ended with a frame. */
	if (strcmp(verb, "frame") == 0) {
		if (!ts || !ts->tools[kind]) {
			reply("err the %s has no events to end", tool_names[kind]);
			return;
		}
		/* Stamped before the write: once it is written the client may run
		 * before this does again, and a stamp taken then would be late. */
		const int64_t at = now_ns();
		zwp_tablet_tool_v2_send_frame(ts->tools[kind], now_ms());
		/* Events otherwise wait in libwayland's buffer until the event loop flushes. The flush
		   makes "ok" mean that they have been handed to the socket. */
		wl_client_flush(wl_resource_get_client(ts->resource));
		reply("ok %lld", (long long)at);
		return;
	} else if (!in && !(strcmp(verb, "prox") == 0 && rest && strcmp(rest, "out") != 0)) {
		reply("err the %s is not in proximity", tool_names[kind]);
		return;
	} else if (strcmp(verb, "prox") == 0 && rest && strcmp(rest, "out") == 0) {
		zwp_tablet_tool_v2_send_proximity_out(ts->tools[kind]);
		/* Only the proximity is cleared; c.active keeps the seat for the frame that follows. */
		ts->proximity[kind] = NULL;
	} else if (strcmp(verb, "prox") == 0) {
		int id;
		double x, y;
		struct surface *s;
		if (!rest || sscanf(rest, "%d %lf %lf", &id, &x, &y) != 3 || !(s = window(id))) {
			reply("err prox TOOL WIN X Y");
			return;
		}
		/* Entering chooses the seat anew from the window's client, which may be another client
		   than the one the tool was over last. */
		ts = tool_seat(kind, s);
		if (!ts || !ts->tablet) {
			reply("err no %s on a tablet for that window's client", tool_names[kind]);
			return;
		}
		if (in) {
			reply("err the %s is in proximity already", tool_names[kind]);
			return;
		}
		c.active[kind] = ts;
		zwp_tablet_tool_v2_send_proximity_in(ts->tools[kind], wl_display_next_serial(c.display), ts->tablet,
						     s->resource);
		/* Sent in the same batch as the entering, so the client has a position for the tool from
		   its first frame on. */
		zwp_tablet_tool_v2_send_motion(ts->tools[kind], wl_fixed_from_double(x), wl_fixed_from_double(y));
		ts->proximity[kind] = s;
	} else {
		double x, y;
		int pressure;
		if (strcmp(verb, "motion") == 0) {
			if (!rest || sscanf(rest, "%lf %lf %d", &x, &y, &pressure) != 3 || pressure < 0 || pressure > 65535) {
				reply("err motion TOOL X Y PRESSURE");
				return;
			}
			/* Positions travel as fixed-point numbers in steps of 1/256 unit, so 10.5 arrives
			   exactly. The pressure range checked above is the protocol's own. */
			zwp_tablet_tool_v2_send_motion(ts->tools[kind], wl_fixed_from_double(x), wl_fixed_from_double(y));
			zwp_tablet_tool_v2_send_pressure(ts->tools[kind], (uint32_t)pressure);
		} else if (strcmp(verb, "down") == 0) {
			/* Touching the surface carries a serial, which a client can quote in later requests;
			   lifting carries none. */
			zwp_tablet_tool_v2_send_down(ts->tools[kind], wl_display_next_serial(c.display));
		} else {
			zwp_tablet_tool_v2_send_up(ts->tools[kind]);
		}
	}
	reply("ok");
}

/* Splits off the first word and leaves the rest to each command. strtok writes into the line, so a
   line can be run only once. Each branch replies exactly once, except a sync that was started: its
   answer comes later, from end_sync. */
static void command(char *line)
{
	char *verb = strtok(line, " ");
	char *args = strtok(NULL, "");
	if (!verb) {
		reply("err empty command");
		return;
	}
	/* Shared by the branches below: x is a key code for "key", and v a flag or a mask. */
	int id = 0, x = 0, y = 0, v = 0;
	struct surface *s = NULL;
	if (strcmp(verb, "windows") == 0) {
		list_windows();
	} else if (strcmp(verb, "dump") == 0) {
		/* Room for the 4095 characters the format allows and the final zero. %s stops at white
		   space, so the path cannot contain a space. */
		char path[4096];
		if (!args || sscanf(args, "%d %4095s", &id, path) != 2 || !(s = window(id)))
			reply("err dump WIN PATH");
		else
			dump(s, path);
	} else if (strcmp(verb, "watch") == 0) {
		watch(args, false);
	} else if (strcmp(verb, "watch-any") == 0) {
		watch(args, true);
	} else if (strcmp(verb, "close") == 0) {
		if (!args || sscanf(args, "%d", &id) != 1 || !(s = window(id)) || s->role != ROLE_TOPLEVEL) {
			reply("err close TOPLEVEL");
		} else {
			/* Only a request: the client decides whether the window goes. */
			xdg_toplevel_send_close(s->toplevel);
			reply("ok");
		}
	} else if (strcmp(verb, "pointer") == 0) {
		if (!args || sscanf(args, "%d %d %d", &id, &x, &y) != 3 || !(s = window(id))) {
			reply("err pointer WIN X Y");
		} else {
			pointer_to(s, x, y);
			reply("ok");
		}
	} else if (strcmp(verb, "button") == 0) {
		if (!args || sscanf(args, "%d", &v) != 1 || !button(v != 0))
			reply("err button 1|0 over a window");
		else
			reply("ok");
	} else if (strcmp(verb, "focus") == 0) {
		if (!args || sscanf(args, "%d", &id) != 1 || !(s = window(id))) {
			reply("err focus WIN");
		} else {
			keyboard_to(s);
			reply("ok");
		}
	} else if (strcmp(verb, "key") == 0) {
		if (!args || sscanf(args, "%d %d %d", &id, &x, &v) != 3 || !(s = window(id))) {
			reply("err key WIN CODE 1|0");
		} else {
			key(s, (uint32_t)x, v != 0);
			reply("ok");
		}
	} else if (strcmp(verb, "mods") == 0) {
		if (!args || sscanf(args, "%d", &v) != 1) {
			reply("err mods MASK");
		} else {
			/* Remembered even when no window has the keyboard; keyboard_to sends it when one gets
			   it. */
			c.modifiers = (uint32_t)v;
			if (c.keyboard_focus)
				send_modifiers(client_of(c.keyboard_focus), wl_display_next_serial(c.display));
			reply("ok");
		}
	} else if (strcmp(verb, "tick") == 0) {
		/* The timer gives the time left until it next expires; added to the present time it names
		   the moment of that tick. c.ticker is -1 when there is no display clock. */
		struct itimerspec left;
		if (c.ticker < 0 || timerfd_gettime(c.ticker, &left) != 0)
			reply("err tick needs --frame-hz");
		else
			reply("ok %lld", (long long)(now_ns() + left.it_value.tv_sec * 1000000000LL + left.it_value.tv_nsec));
	} else if (strcmp(verb, "sync") == 0) {
		/* Any xdg_wm_base object of the window's client will do, as all objects of a client share
		   one connection and its events arrive in order. */
		struct wl_resource *r, *base = NULL;
		if (args && sscanf(args, "%d", &id) == 1 && (s = window(id)))
			wl_resource_for_each(r, &c.wm_bases)
				if (wl_resource_get_client(r) == client_of(s))
					base = r;
		if (!base) {
			reply("err sync WIN (of a client with xdg_wm_base)");
		} else {
			/* The client answers pings in order, after everything before. */
			c.syncing = base;
			c.sync_serial = wl_display_next_serial(c.display);
			xdg_wm_base_send_ping(base, c.sync_serial);
		}
	} else if (strcmp(verb, "tablet") == 0) {
		char *what = args ? strtok(args, " ") : NULL;
		/* The rest of the line, so a tablet's name may contain spaces. */
		char *name = what ? strtok(NULL, "") : NULL;
		if (what && strcmp(what, "add") == 0 && name)
			tablet_add(name);
		else if (what && strcmp(what, "remove") == 0)
			tablet_remove();
		else
			reply("err tablet add NAME | tablet remove");
	} else if (strcmp(verb, "tool") == 0) {
		char *what = args ? strtok(args, " ") : NULL;
		/* A kind of 0 or more means that a second word was found, and so that the first is there
		   too; the comparisons with what below rest on that. */
		int kind = tool_kind(what ? strtok(NULL, " ") : NULL);
		char *serial = strtok(NULL, " ");
		if (kind >= 0 && strcmp(what, "add") == 0 && serial)
			tool_add(kind, (uint32_t)strtoul(serial, NULL, 0));
		else if (kind >= 0 && strcmp(what, "remove") == 0)
			tool_remove(kind);
		else
			reply("err tool add pen|eraser SERIAL | tool remove pen|eraser");
	} else if (strcmp(verb, "prox") == 0 || strcmp(verb, "motion") == 0 || strcmp(verb, "down") == 0
		   || strcmp(verb, "up") == 0 || strcmp(verb, "frame") == 0) {
		tool_command(verb, args);
	} else {
		reply("err unknown command %s", verb);
	}
}

/* Runs the whole lines read so far, up to a sync that is still waiting. */
static void run_commands(void)
{
	/* Commands run in place in the buffer, and only afterwards does the rest move to the front.
	   From "windows\nfoc", 11 bytes, the first 8 are used and "foc" stays for the next read to
	   complete. When a sync stops the loop, whole lines stay in the same way. */
	char *start = c.input, *end;
	while (!c.syncing && (end = memchr(start, '\n', c.input_used - (size_t)(start - c.input)))) {
		*end = '\0';
		command(start);
		start = end + 1;
	}
	c.input_used -= (size_t)(start - c.input);
	memmove(c.input, start, c.input_used);
}

static int read_commands(int fd, uint32_t mask, void *data)
{
	(void)mask, (void)data;
	/* Appends behind what is still waiting. The count leaves the buffer's last byte free, so at
	   most 65535 bytes are held. */
	ssize_t n = read(fd, c.input + c.input_used, sizeof c.input - c.input_used - 1);
	/* End of input means that the test has closed its end of the pipe. This is the normal way to
	   stop: the loop ends and main cleans up. Interrupted or empty reads are simply tried again
	   later. */
	if (n <= 0) {
		if (n < 0 && (errno == EINTR || errno == EAGAIN))
			return 0;
		wl_display_terminate(c.display);
		return 0;
	}
	c.input_used += (size_t)n;
	run_commands();
	if (c.input_used == sizeof c.input - 1) {
		reply("err line too long");
		c.input_used = 0;
	}
	return 0;
}

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: %s SOCKET [--no-tablet] [--data-device] [--size WxH] [--scale N] [--frame-hz HZ]\n",
			argv[0]);
		return 2;
	}
	bool tablet_protocol = true, data_device = false;
	/* Defaults, set before the options may replace them. */
	c.width = 1280;
	c.height = 800;
	c.scale = 1;
	for (int i = 2; i < argc; ++i) {
		if (strcmp(argv[i], "--no-tablet") == 0) {
			tablet_protocol = false;
		} else if (strcmp(argv[i], "--data-device") == 0) {
			data_device = true;
		} else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc
			   && sscanf(argv[i + 1], "%dx%d", &c.width, &c.height) == 2) {
			/* Steps over the option's value. A value that is missing, malformed or out of range
			   fails its condition instead, and the option ends up in the branch for unknown
			   arguments. */
			++i;
		} else if (strcmp(argv[i], "--scale") == 0 && i + 1 < argc && sscanf(argv[i + 1], "%d", &c.scale) == 1
			   && c.scale >= 1 && c.scale <= 8) {
			++i;
		} else if (strcmp(argv[i], "--frame-hz") == 0 && i + 1 < argc
			   && sscanf(argv[i + 1], "%d", &c.frame_hz) == 1 && c.frame_hz >= 1 && c.frame_hz <= 1000) {
			++i;
		} else {
			fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
			return 2;
		}
	}
	/* Before the socket exists, since the bind functions and request handlers insert into these
	   lists and walk them. */
	wl_list_init(&c.surfaces);
	wl_list_init(&c.pointers);
	wl_list_init(&c.keyboards);
	wl_list_init(&c.wm_bases);
	wl_list_init(&c.outputs);
	wl_list_init(&c.tablet_seats);

	c.display = wl_display_create();
	if (!c.display || wl_display_add_socket(c.display, argv[1]) != 0) {
		fprintf(stderr, "%s: cannot listen on %s: %s\n", argv[0], argv[1], strerror(errno));
		return 1;
	}
	wl_display_init_shm(c.display);
	/* The version numbers are the highest a client can bind. Raising one lets clients send newer
	   requests, so the interface's table needs entries for them first. Version 4 here is the one
	   that brings damage_buffer. */
	wl_global_create(c.display, &wl_compositor_interface, 4, NULL, bind_compositor);
	wl_global_create(c.display, &xdg_wm_base_interface, 3, NULL, bind_wm_base);
	wl_global_create(c.display, &wl_seat_interface, 5, NULL, bind_seat);
	wl_global_create(c.display, &wl_output_interface, 2, NULL, bind_output);
	if (tablet_protocol)
		wl_global_create(c.display, &zwp_tablet_manager_v2_interface, 1, NULL, bind_tablet_manager);
	if (data_device)
		wl_global_create(c.display, &wl_data_device_manager_interface, 3, NULL, bind_data_device_manager);
	struct wl_event_loop *loop = wl_display_get_event_loop(c.display);
	/* Commands are read in the same loop that serves the clients, so a command and a client's
	   request never run at the same time. */
	struct wl_event_source *commands = wl_event_loop_add_fd(loop, STDIN_FILENO, WL_EVENT_READABLE, read_commands,
								 NULL);
	struct wl_event_source *ticks = NULL;
	int ticker = -1;
	c.ticker = -1;
	if (c.frame_hz) {
		/* Ticks at fixed times from the start, however late one is read,
		 * as a display's refresh. */
		const long period = (1000000000L + c.frame_hz / 2) / c.frame_hz;
		/* The first pair is the interval, the second the delay to the first tick, which must not
		   be 0 because that would leave the timer off. 60 Hz gives a rounded period of 16666667
		   ns. 1 Hz gives 1 s and 0 ns, as the nanoseconds have to stay below a whole second. */
		const struct itimerspec every = {{period / 1000000000L, period % 1000000000L},
						 {period / 1000000000L, period % 1000000000L}};
		ticker = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
		if (ticker < 0 || timerfd_settime(ticker, 0, &every, NULL) != 0
		    || !(ticks = wl_event_loop_add_fd(loop, ticker, WL_EVENT_READABLE, display_tick, NULL))) {
			fprintf(stderr, "%s: no display clock: %s\n", argv[0], strerror(errno));
			return 1;
		}
		c.ticker = ticker;
	}
	/* Only now are the socket, the globals and the display clock all in place, so a test that
	   reads this may start its clients. */
	reply("ready");
	wl_display_run(c.display);
	/* The order matters: the event sources go while their loop still exists, and the clients
	   before the display, because their destroy handlers still use the lists and the event loop. */
	wl_event_source_remove(commands);
	if (ticks) {
		wl_event_source_remove(ticks);
		close(ticker);
	}
	wl_display_destroy_clients(c.display);
	wl_display_destroy(c.display);
	free(c.tablet_name);
	return 0;
}

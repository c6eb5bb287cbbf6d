#include "linux/x11/selection.hpp"
#include "linux/x11/selection_text.hpp"

#include <X11/Xatom.h>

#include <string>

namespace corvane::x11 {
namespace {

Atom intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Puts one answer into the requestor's property; false when this program has no such content.
bool place(Display* display, const SelectionAtoms& atoms, const Offer& offer, Window requestor, Atom property,
           Atom target, std::size_t max_bytes) {
    auto put_items = [&](Atom type, const std::vector<unsigned long>& items) {
        XChangeProperty(display, requestor, property, type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
        return true;
    };
    auto put_bytes = [&](Atom type, const std::string& bytes) {
        if (bytes.size() > max_bytes) return false;
        XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        return true;
    };
    bool text = offer.kind == Offer::Kind::text;
    if (target == atoms.targets) {
        std::vector<unsigned long> offered{atoms.targets, atoms.timestamp};
        if (text) offered.insert(offered.end(), {atoms.utf8_string, atoms.text_plain_utf8, atoms.text, XA_STRING});
        else offered.push_back(atoms.png);
        return put_items(XA_ATOM, offered);
    }
    if (target == atoms.timestamp) return put_items(XA_INTEGER, {offer.taken});
    if (text && (target == atoms.utf8_string || target == atoms.text)) return put_bytes(atoms.utf8_string, offer.data);
    if (text && target == atoms.text_plain_utf8) return put_bytes(atoms.text_plain_utf8, offer.data);
    if (text && target == XA_STRING) return put_bytes(XA_STRING, to_latin1(offer.data));
    if (!text && target == atoms.png) return put_bytes(atoms.png, offer.data);
    return false;
}

} // namespace

SelectionAtoms::SelectionAtoms(Display* d)
    : clipboard(intern(d, "CLIPBOARD")), targets(intern(d, "TARGETS")), timestamp(intern(d, "TIMESTAMP")),
      multiple(intern(d, "MULTIPLE")), incr(intern(d, "INCR")), utf8_string(intern(d, "UTF8_STRING")),
      text(intern(d, "TEXT")), text_plain_utf8(intern(d, "text/plain;charset=utf-8")), png(intern(d, "image/png")),
      password_hint(intern(d, "x-kde-passwordManagerHint")),
      transfer{intern(d, "CORVANE_TRANSFER_0"), intern(d, "CORVANE_TRANSFER_1"), intern(d, "CORVANE_TRANSFER_2"),
               intern(d, "CORVANE_TRANSFER_3")},
      clock(intern(d, "CORVANE_CLOCK")) {}

std::size_t max_property_bytes(Display* display) {
    long units = XExtendedMaxRequestSize(display);
    if (units <= 0) units = XMaxRequestSize(display);
    // A ChangeProperty request spends 24 bytes on itself, and 4 more as a big request.
    return static_cast<std::size_t>(units) * 4 - 32;
}

void answer_request(Display* display, const SelectionAtoms& atoms, const std::optional<Offer>& offer,
                    const XSelectionRequestEvent& request, std::size_t max_bytes) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Programs from before ICCCM name no property: the target's name serves as one.
    Atom property = request.property == None ? request.target : request.property;
    // A request from before this program took the selection is about someone else's content.
    bool current = offer && (request.time == CurrentTime || request.time >= offer->taken);
    // MULTIPLE (several targets in one request) is refused: programs ask again one by one.
    if (request.selection == atoms.clipboard && current && request.target != atoms.multiple &&
        place(display, atoms, *offer, request.requestor, property, request.target, max_bytes))
        reply.property = property;
    XEvent event{};
    event.xselection = reply;
    // A requestor that is gone by now makes these fail; the error handler only logs it.
    XSendEvent(display, request.requestor, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace corvane::x11

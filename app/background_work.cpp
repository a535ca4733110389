/*
 * Runs each piece on its own thread, turns its result or its error into a call and posts that to
 * the context's thread, where the piece is marked done.
 */
#include "app/background_work.h"

#include <algorithm>

#include "platform/hand_over.h"

void BackgroundWork::start(Piece piece, std::function<void(const QString&)> failed) {
    // Erasing an entry joins its thread, which is brief here: a piece marked done has already
    // posted its result.
    running_.remove_if([](const Running& r) { return r.done->load(); });
    Running& next = running_.emplace_back();
    next.thread = std::jthread([context = context_, done = next.done, piece = std::move(piece),
                                failed = std::move(failed)] {
        std::function<void()> show;
        try {
            show = piece();
        } catch (const std::exception& error) {
            show = [failed, message = QString::fromUtf8(error.what())] { failed(message); };
        }
        // Marked done on the UI thread, once the result is there to see.
        postHandedOver(context, [done, show = std::move(show)] {
            // Set before show(), so a result that asks busy() doesn't count its own piece.
            done->store(true);
            if (show) show();
        });
    });
}

bool BackgroundWork::busy() const {
    return std::any_of(running_.cbegin(), running_.cend(),
                       [](const Running& r) { return !r.done->load(); });
}

// The device's GL calls that go through its cache of what the context holds.
#include "platform/d3d/device.h"

#include "platform/d3d/device_internal.h"

void IDirect3DDevice9::BindFramebuffer() {
    if (gl_->framebuffer.Change(framebuffer_)) glBindFramebufferP(GL_FRAMEBUFFER, framebuffer_);
}

void IDirect3DDevice9::SetDepthMask(bool on) {
    if (gl_->depthMask.Change(on)) glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void IDirect3DDevice9::BindBuffer(unsigned target, unsigned name) {
    auto& sent = target == GL_ARRAY_BUFFER ? gl_->arrayBuffer : gl_->elementBuffer;
    if (sent.Change(name)) glBindBufferP(target, name);
}

void IDirect3DDevice9::BufferDeleted(unsigned name) {
    // Deleting a bound buffer leaves none bound there, nor under any array that read it.
    for (auto* sent : {&gl_->arrayBuffer, &gl_->elementBuffer})
        if (sent->known && sent->value == name) sent->Change(0);
    for (auto& pointer : gl_->pointers)
        if (pointer.known && pointer.value.buffer == name) pointer.known = false;
}

void IDirect3DDevice9::TextureUnbound() {
    gl_->texture.Change(0);
}

void IDirect3DDevice9::TextureDeleted(unsigned name) {
    // Deleting the bound texture leaves none bound.
    if (gl_->texture.known && gl_->texture.value == name) gl_->texture.Change(0);
}

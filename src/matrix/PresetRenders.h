/*
 * Declares the drawing functions behind the presets, all with the PresetRender signature so that
 * one table can hold them. RenderMatrix calls one per frame with a blank picture and a motion that
 * belongs to the same preset. Dimming to the set brightness happens after the call, so a render
 * need not apply it.
 */
#pragma once

// The render function of each matrix preset (the table in MatrixPresets.cpp names them).

#include "matrix/MatrixPresets.h"

namespace kivo::matrix {

// EffectPreviews.cpp
void Breathing(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void WaveAcross(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Ripples(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Steady(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);

// AnimationPresets.cpp
void Rain(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Snake(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Heart(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Smiley(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Fireworks(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void StarrySky(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Arrows(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Spinner(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void FallingBlocks(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Life(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Plasma(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Swirl(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);

// MusicPresets.cpp
void SpectrumBars(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
// Draws from the current frame alone; the motion is there for the shared signature.
void WaveLine(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Pulse(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
// `held` carries the radii of up to seven rings, 0 meaning a free place; a beat that finds none
// free adds no ring.
void BeatRings(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void BeatFlash(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);
void Fountain(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out);

} // namespace kivo::matrix

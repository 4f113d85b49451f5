// The drawing half of the player, for the editor's own pictures (slides, thumbnails, animation
// previews). It leaves the running player out, so a page that only draws does not parse it.
export { createResolver, selectProfile, type ProfileResolver } from './profiles/profiles';
export { inWindow, timelineLength, timingWindow } from './engine/timeline';
export { EASING_CSS, effectFrames, emphasisFrames } from './engine/animations';
export type { RenderOptions } from './render/options';
export { renderInput } from './render/inputs';
export { renderObjects, type RenderedList } from './render/objects';
export { renderSlideStage, type StageRendering } from './render/stage';
export { renderText } from './render/text';
export { geometryPath } from './render/shapes';

// The edit-mode style sheet: how the renderer's marks look on the stage and in thumbnails.
export const EDIT_STYLE = `
[data-edit-stage] { position: relative; user-select: none; color: #000000; }
[data-edit-stage] [data-edit-faded] { opacity: 0.3; }
[data-edit-stage] [data-edit-initially-hidden], [data-edit-stage] [data-edit-state-hidden] { opacity: 0.3; outline: 1px dashed #667085; }
[data-edit-stage] [data-edit-breakpoint-hidden] { opacity: 0.15; outline: 1px dashed #667085; }
[data-edit-stage] [data-edit-locked] { opacity: 0.3; filter: grayscale(1); }
[data-edit-stage] [data-edit-editor-hidden] { visibility: hidden; }
[data-edit-stage] [data-edit-hotspot] { outline: 2px dashed #8652a3; }
[data-edit-stage] [data-edit-placeholder] { outline: 1.5px dashed #1d4ed8; outline-offset: -1.5px; }
[data-edit-stage] .dm-edit-placeholder-badge { position: absolute; top: 4px; right: 4px; font: 11px/1.2 sans-serif; color: #fff; background: #1d4ed8; padding: 1px 4px; border-radius: 3px; pointer-events: none; }
:root[data-dm-appearance='contrast'] [data-edit-stage] .dm-edit-placeholder-badge { color: #fff; background: #000; box-shadow: 0 0 0 1px #fff; }
@media (forced-colors: active) { [data-edit-stage] .dm-edit-placeholder-badge { color: CanvasText; background: Canvas; border: 1px solid CanvasText; } }
[data-edit-stage] [data-edit-empty-text] { outline: 1px dashed #98a2b3; outline-offset: -1px; }
[data-edit-stage] .dm-edit-empty-prompt { position: absolute; inset: 0; display: flex; align-items: center; justify-content: center; font-style: italic; color: #667085; pointer-events: none; }
[data-edit-stage] [data-edit-text-editing] .dm-edit-empty-prompt { display: none; }
[data-edit-stage] [data-edit-card] { outline: 1px dashed #8652a3; }
[data-edit-stage] .dm-edit-card { width: 100%; height: 100%; box-sizing: border-box; display: flex; align-items: center; justify-content: center; text-align: center; font: 12px/1.3 sans-serif; color: #475467; background: rgba(134, 82, 163, 0.06); overflow: hidden; }
[data-edit-stage] [data-edit-group] { outline: 1px dashed #98a2b3; }
[data-edit-stage] .dm-edit-group-label { position: absolute; top: 0; left: 0; font-size: 11px; color: #667085; pointer-events: none; }
[data-edit-stage] .dm-edit-variable-chip { background: #e0e7ff; border-radius: 3px; padding: 0 2px; }
[data-edit-stage] .dm-edit-variable-missing { background: #fee4e2; color: #b42318; }
[data-edit-stage] .dm-edit-media { width: 100%; height: 100%; box-sizing: border-box; display: flex; align-items: center; gap: 6px; padding: 4px 8px; background: #1d2939; color: #fff; font: 12px/1.2 sans-serif; overflow: hidden; }
[data-edit-stage] .dm-edit-media--video { position: absolute; bottom: 0; height: clamp(18px, 18%, 44px); }
[data-edit-stage] .dm-edit-media__detail { opacity: 0.75; }
[data-edit-stage] .dm-edit-interaction { width: 100%; height: 100%; box-sizing: border-box; border: 2px dashed #7c3aed; background: #f5f3ff; border-radius: 10px; padding: 8px; font: 12px/1.4 sans-serif; overflow: hidden; }
[data-edit-stage] .dm-edit-interaction__title { font-weight: 600; }
[data-edit-stage] .dm-edit-question { position: absolute; inset: 32px 48px; box-sizing: border-box; padding: 24px; font: 20px/1.4 sans-serif; color: #1d2939; overflow: hidden; }
[data-edit-stage] .dm-edit-question--bank { border: 2px dashed #6366f1; background: #eef2ff; }
[data-edit-stage] .dm-edit-question__prompt { font-weight: 600; margin-bottom: 12px; }
[data-edit-stage] .dm-edit-question__choices { list-style: none; margin: 0; padding: 0; display: grid; gap: 8px; }
[data-edit-stage] .dm-edit-question__choices li { padding: 6px 10px; border: 1px solid #d0d5dd; border-radius: 4px; }
[data-edit-stage] .dm-edit-question__choices li[data-edit-correct] { outline: 1.5px solid #15803d; background: #f0fdf4; }
[data-edit-stage] .dm-edit-correct-badge { font-size: 12px; color: #15803d; font-weight: 600; }
[data-edit-stage] [data-edit-part-selected] { outline: 2px solid #2563eb; outline-offset: 2px; }
[data-edit-stage] .dm-edit-answer-key { font-size: 14px; color: #15803d; }
[data-edit-stage].dm-edit-stage--blocks { min-height: 100%; display: flex; flex-direction: column; gap: 8px; padding: 16px; box-sizing: border-box; }
[data-edit-stage].dm-edit-stage--layer > .dm-edit-block { opacity: 0.35; }
[data-edit-stage] .dm-edit-layer-card { order: -1; padding: 16px; border-radius: 8px; background: #fff; box-shadow: 0 4px 16px rgba(0, 0, 0, 0.2); }
[data-edit-stage] .dm-edit-block { padding: 6px 8px; border: 1px solid transparent; }
[data-edit-stage] .dm-edit-block[data-drop-before] { box-shadow: 0 -3px 0 #2563eb; }
[data-edit-stage] .dm-edit-block[data-drop-after] { box-shadow: 0 3px 0 #2563eb; }
[data-edit-stage] .dm-edit-block[data-selected] { border-color: #2563eb; }
`;

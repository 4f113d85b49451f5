// The ribbon's controls for a selected object are parts loaded after the first frame. A test file
// fetches them once before its first test, so a control a test shows resolves from the module
// cache and none is still being fetched when the file ends.
export function fetchDeferredControls(): Promise<unknown> {
  return Promise.all([
    import('../../src/editor/ribbon/TextTabControls.vue'),
    import('../../src/editor/ribbon/FormatTabControls.vue'),
    import('../../src/editor/ribbon/FontPicker.vue'),
    import('../../src/editor/ribbon/popovers/RotatePopover.vue'),
    import('../../src/editor/ribbon/popovers/CropPopover.vue'),
    import('../../src/editor/ribbon/popovers/FitPopover.vue'),
  ]);
}

// Every user command of the editor: tab, group and default label, listed by tab and group.
export type CommandTab =
  | 'File' | 'Home' | 'Insert' | 'Slides' | 'Design' | 'Transitions' | 'Animations' | 'Format' | 'View' | 'Preview' | 'Help';

type Groups = Record<string, Array<[string, string]>>;

export const COMMANDS_BY_TAB: Record<CommandTab, Groups> = {
  File: {
    Translation: [['export-translation', 'Export for translation']],
    Publish: [
      ['export-course-data', 'Export course data…'], ['export-script-kit', 'Export script kit…'],
      ['review-comments', 'Review comments…'], ['publish', 'Publish…'],
    ],
    Project: [
      ['save-archive', 'Save course archive…'], ['save-as', 'Save as…'], ['open-archive', 'Open course archive…'],
      ['save', 'Save'], ['open', 'Open project'], ['import', 'Import course…'], ['sample', 'Open sample course'],
      ['close', 'Close project'], ['exit', 'Exit'], ['new-course', 'New course'], ['save-copy', 'Save a copy'],
    ],
    Options: [['settings', 'Settings']],
    History: [['history', 'Edit history']],
  },
  Home: {
    Font: [
      ['font-family', 'Font name'], ['font-size', 'Font size'], ['text-strikethrough', 'Strikethrough'],
      ['text-properties', 'Text properties'], ['text-bold', 'Bold'], ['text-italic', 'Italic'],
      ['text-underline', 'Underline'], ['text-colour', 'Text colour'],
    ],
    Paragraph: [
      ['paragraph-numbering', 'Numbering'], ['paragraph-bullets', 'Bullets'],
      ['paragraph-align', 'Paragraph alignment'], ['paragraph-spacing', 'Line spacing'],
    ],
    'Quick access': [['undo', 'Undo'], ['redo', 'Redo'], ['undo-agent', "Undo assistant's last change"]],
    Editing: [['find-replace', 'Find…'], ['replace', 'Replace…'], ['select-all-objects', 'Select all objects']],
    Clipboard: [
      ['copy', 'Copy'], ['cut', 'Cut'], ['paste', 'Paste'], ['duplicate-object', 'Duplicate object'],
      ['format-painter', 'Format painter'],
    ],
    Drawing: [['delete-objects', 'Delete selected objects']],
    Course: [['course-variables', 'Variables']],
    Slide: [['duplicate-slide', 'Duplicate slide'], ['slide-layout', 'Slide layout']],
  },
  Insert: {
    Media: [
      ['insert-video', 'Video'], ['insert-audio', 'Audio'], ['insert-caption', 'Caption'],
      ['insert-web-object', 'Web object'], ['insert-image', 'Image'], ['insert-shape', 'Shape'],
    ],
    Text: [
      ['insert-table', 'Table'], ['insert-slide-number', 'Slide number'], ['insert-symbol', 'Symbol'],
      ['insert-hyperlink', 'Hyperlink'], ['insert-text', 'Text box'], ['insert-variable', 'Variable'],
    ],
    Interaction: [
      ['insert-slider', 'Slider'], ['insert-dial', 'Dial'], ['insert-hotspot', 'Hotspot'], ['insert-input', 'Input'],
      ['insert-marker', 'Marker'], ['insert-trigger', 'Interaction'], ['insert-scrolling-panel', 'Scrolling panel'],
      ['insert-widget', 'Widget'], ['insert-button', 'Button'], ['insert-question', 'Question'],
    ],
  },
  Slides: {
    Slide: [
      ['import-slides', 'Import slides'], ['move-slide-up', 'Move slide up'], ['move-slide-down', 'Move slide down'],
      ['add-slide-text', 'Add slide (title and text)'], ['add-slide-blank', 'Add blank slide'],
      ['add-section', 'Add section'], ['delete-slide', 'Delete slide…'], ['delete-section', 'Delete section…'],
      ['move-slide-section', 'Move to section'],
    ],
    Quizzing: [
      ['survey-question', 'Survey question'], ['freeform-question', 'Freeform question'],
      ['results-slide', 'Results slide'], ['question-banks', 'Question banks'],
    ],
    Record: [['record-screen', 'Record screen']],
    Navigation: [['previous-slide', 'Previous slide'], ['next-slide', 'Next slide']],
  },
  Design: {
    Themes: [
      ['theme-preset', 'Theme'], ['theme-colors', 'Theme colours'], ['theme-fonts', 'Theme fonts'],
      ['course-look-slide', 'Course look: this slide'], ['course-look-course', 'Course look: all slides'],
    ],
    Background: [['hide-background', 'Hide background graphics'], ['background-properties', 'Format background']],
    Player: [['player-settings', 'Player']],
    Setup: [['slide-size', 'Slide size']],
  },
  Transitions: {
    'Transition to this slide': [
      ['transition-none', 'None'], ['transition-fade', 'Fade'], ['transition-push', 'Push'], ['transition-wipe', 'Wipe'],
      ['transition-cover', 'Cover'], ['transition-uncover', 'Uncover'], ['transition-zoom', 'Zoom'],
    ],
    Effect: [['transition-effect', 'Effect options']],
    Timing: [['transition-duration', 'Duration'], ['transition-apply-all', 'Apply to all']],
    Transition: [['transitions', 'Transitions']],
  },
  Animations: {
    Timing: [['timeline', 'Timeline'], ['animation-painter', 'Animation painter']],
    Entrance: [['entrance-animation', 'Entrance animation']],
    Exit: [['exit-animation', 'Exit animation']],
    Emphasis: [['emphasis-animation', 'Emphasis animation']],
    'Motion paths': [['motion-path', 'Motion path']],
  },
  Format: {
    'Size and Position': [
      ['object-x', 'X position'], ['object-y', 'Y position'], ['object-width', 'Width'], ['object-height', 'Height'],
      ['fit-text-box', 'Fit box to text'], ['object-geometry', 'Size and position'], ['lock-aspect-ratio', 'Lock aspect ratio'],
    ],
    'Shape styles': [
      ['quick-styles', 'Quick styles'], ['shape-effects', 'Shape effects'], ['fill-none', 'No fill'],
      ['outline-none', 'No outline'], ['shape-glow', 'Glow'], ['format-pane', 'Format details…'],
      ['opacity', 'Transparency'], ['corner-radius', 'Corner radius'], ['set-default-shape', 'Set as default shape'],
      ['save-style', 'Save selection as new style…'],
    ],
    Adjust: [['replace-image', 'Replace image…'], ['picture-format-pane', 'Picture format details…']],
    Crop: [['crop-image', 'Crop'], ['image-fit', 'Fit']],
    Accessibility: [['alt-text', 'Alt text']],
    Playback: [
      ['media-autoplay', 'Start automatically'], ['media-loop', 'Loop until stopped'], ['media-controls', 'Show media controls'],
    ],
    Captions: [['media-captions', 'Captions and transcript']],
    Table: [['table-content', 'Edit table']],
    'Text styles': [['text-outline', 'Text outline'], ['text-effects', 'Text effects']],
    Arrange: [
      ['group-objects', 'Group'], ['ungroup-objects', 'Ungroup'], ['selection-pane', 'Selection Pane'],
      ['arrange-forward', 'Bring forward'], ['arrange-backward', 'Send backward'], ['arrange-front', 'Bring to front'],
      ['arrange-back', 'Send to back'], ['align-left', 'Align left'], ['align-center', 'Align centre'],
      ['align-right', 'Align right'], ['align-top', 'Align top'], ['align-middle', 'Align middle'],
      ['align-bottom', 'Align bottom'], ['distribute-horizontal', 'Distribute horizontally'],
      ['distribute-vertical', 'Distribute vertically'], ['rotation', 'Rotate to angle…'],
      ['rotate-right-90', 'Rotate right 90°'], ['rotate-left-90', 'Rotate left 90°'],
    ],
    Format: [['object-properties', 'Object properties'], ['fill', 'Fill'], ['outline', 'Outline']],
    Interactions: [['object-triggers', 'Interactions']],
  },
  View: {
    Views: [
      ['slide-master', 'Slide master'], ['feedback-master', 'Feedback master'], ['slide-view', 'Slide view'],
      ['assets', 'Assets'], ['story-view', 'Story view'], ['focus-stage', 'Focus slide canvas'],
    ],
    Panels: [['slides', 'Hide Slides panel'], ['inspector', 'Hide Inspector panel'], ['assistants', 'Assistants']],
    'Grid and Guides': [['toggle-snap', 'Snap to guides (6 px)'], ['grid-guides', 'Grid and guides']],
    Accessibility: [['accessibility', 'Accessibility check']],
    Zoom: [['zoom-fit', 'Fit to window'], ['zoom-100', '100 percent']],
    Ribbon: [['toggle-ribbon', 'Collapse ribbon']],
  },
  Preview: {
    Preview: [
      ['preview-from-slide', 'Preview from this slide'], ['preview-section', 'Preview this section'],
      ['preview-slide-only', 'Preview this slide only'], ['preview-in-browser', 'Open in browser'],
      ['toggle-preview', 'Preview'],
    ],
  },
  Help: {
    Help: [
      ['help', 'Keyboard shortcuts…'], ['help-website', 'Help website'], ['search', 'Search commands'],
      ['guide', 'User guide'], ['connect-ai', 'Connect an assistant'], ['about', 'About Pelmar'],
      ['check-beta', 'Check for new beta…'], ['feedback', 'Send feedback'], ['report-problem', 'Report a problem…'],
    ],
    About: [['third-party-notices', 'Third-party notices']],
  },
};

/** The order in which search lists matches and the shortcut lookup tries entries. */
export const REGISTRY_ORDER: readonly string[] = `object-x object-y object-width object-height font-family font-size
import-slides text-strikethrough paragraph-numbering quick-styles shape-effects fill-none outline-none shape-glow
format-pane replace-image picture-format-pane crop-image image-fit alt-text media-autoplay media-loop media-controls
media-captions table-content text-outline text-effects group-objects ungroup-objects selection-pane survey-question
freeform-question record-screen theme-preset hide-background slide-master feedback-master export-translation
export-course-data export-script-kit review-comments save-archive save-as open-archive transition-none transition-fade
transition-push transition-wipe transition-cover transition-uncover transition-zoom transition-effect
transition-duration transition-apply-all save undo redo undo-agent find-replace replace previous-slide next-slide
publish help help-website search move-slide-up move-slide-down open import sample close exit slides inspector settings
assistants guide connect-ai about check-beta feedback report-problem history add-slide-text add-slide-blank
add-section delete-slide delete-section preview-from-slide preview-section preview-slide-only preview-in-browser
toggle-preview select-all-objects toggle-snap copy cut paste duplicate-object delete-objects arrange-forward
arrange-backward arrange-front arrange-back align-left align-center align-right align-top align-middle align-bottom
distribute-horizontal distribute-vertical fit-text-box object-properties text-properties theme-colors theme-fonts
course-look-slide course-look-course background-properties object-geometry timeline slide-view assets
course-variables accessibility third-party-notices new-course save-copy player-settings move-slide-section
duplicate-slide slide-layout format-painter text-bold text-italic text-underline text-colour paragraph-bullets
paragraph-align paragraph-spacing fill outline opacity rotation rotate-right-90 rotate-left-90 corner-radius
lock-aspect-ratio set-default-shape save-style results-slide question-banks slide-size transitions entrance-animation
exit-animation emphasis-animation motion-path animation-painter story-view grid-guides zoom-fit zoom-100 focus-stage
toggle-ribbon insert-video insert-audio insert-caption insert-web-object insert-table insert-slide-number
insert-symbol insert-hyperlink insert-slider insert-dial insert-hotspot insert-input insert-marker insert-trigger
insert-scrolling-panel insert-widget object-triggers insert-text insert-variable insert-image insert-shape
insert-button insert-question`.split(/\s+/);

export const STAGE_COMMANDS: readonly string[] = [
  'select-all-objects', 'toggle-snap', 'copy', 'cut', 'paste', 'duplicate-object', 'delete-objects', 'group-objects',
  'ungroup-objects', 'arrange-forward', 'arrange-backward', 'arrange-front', 'arrange-back', 'align-left',
  'align-center', 'align-right', 'align-top', 'align-middle', 'align-bottom', 'distribute-horizontal',
  'distribute-vertical', 'fit-text-box', 'zoom-fit', 'zoom-100',
];

/** [id, Windows / Linux label, macOS label, chords, description], in the order of the shortcuts table. */
export const SHORTCUT_TABLE: ReadonlyArray<[string, string, string, string, string]> = [
  ['move-slide-section', 'Ctrl+Alt+Shift+J', 'Cmd+Option+Shift+J', 'Control+Alt+Shift+J Meta+Alt+Shift+J', 'Choose the destination section for the selected slide.'],
  ['copy', 'Ctrl+C', 'Cmd+C', 'Control+C Meta+C', 'Copy selected objects.'],
  ['cut', 'Ctrl+X', 'Cmd+X', 'Control+X Meta+X', 'Cut selected objects.'],
  ['paste', 'Ctrl+V', 'Cmd+V', 'Control+V Meta+V', 'Paste copied objects.'],
  ['duplicate-object', 'Ctrl+D', 'Cmd+D', 'Control+D Meta+D', 'Duplicate selected objects.'],
  ['delete-objects', 'Delete / Backspace', 'Delete / Backspace', 'Delete Backspace', 'Delete selected objects after checking their references.'],
  ['select-all-objects', 'Ctrl+A', 'Cmd+A', 'Control+A Meta+A', 'Select all objects on the slide.'],
  ['arrange-forward', 'Ctrl+]', 'Cmd+]', 'Control+] Meta+]', 'Bring selected objects forward in the stacking order.'],
  ['arrange-backward', 'Ctrl+[', 'Cmd+[', 'Control+[ Meta+[', 'Send selected objects backward in the stacking order.'],
  ['arrange-front', 'Ctrl+Shift+]', 'Cmd+Shift+]', 'Control+Shift+] Meta+Shift+]', 'Bring selected objects to the front.'],
  ['arrange-back', 'Ctrl+Shift+[', 'Cmd+Shift+[', 'Control+Shift+[ Meta+Shift+[', 'Send selected objects to the back.'],
  ['add-slide-text', 'Ctrl+M', 'Ctrl+M', 'Control+M', 'Add a title-and-text slide after the current slide.'],
  ['add-slide-blank', 'Ctrl+Alt+Shift+N', 'Cmd+Option+Shift+N', 'Control+Alt+Shift+N Meta+Alt+Shift+N', 'Add a blank slide after the current slide.'],
  ['add-section', 'Ctrl+Alt+Shift+S', 'Cmd+Option+Shift+S', 'Control+Alt+Shift+S Meta+Alt+Shift+S', 'Add a named section after the current section.'],
  ['duplicate-slide', 'Ctrl+Alt+Shift+D', 'Cmd+Option+Shift+D', 'Control+Alt+Shift+D Meta+Alt+Shift+D', 'Duplicate the current slide.'],
  ['delete-slide', 'Ctrl+Alt+Shift+X', 'Cmd+Option+Shift+X', 'Control+Alt+Shift+X Meta+Alt+Shift+X', 'Ask to delete the current slide.'],
  ['delete-section', 'Ctrl+Alt+Shift+K', 'Cmd+Option+Shift+K', 'Control+Alt+Shift+K Meta+Alt+Shift+K', 'Ask to delete the current section.'],
  ['align-left', 'Ctrl+Alt+Shift+L', 'Cmd+Option+Shift+L', 'Control+Alt+Shift+L Meta+Alt+Shift+L', 'Align selected objects to the left.'],
  ['align-center', 'Ctrl+Alt+Shift+C', 'Cmd+Option+Shift+C', 'Control+Alt+Shift+C Meta+Alt+Shift+C', 'Align selected objects to the center.'],
  ['align-right', 'Ctrl+Alt+Shift+R', 'Cmd+Option+Shift+R', 'Control+Alt+Shift+R Meta+Alt+Shift+R', 'Align selected objects to the right.'],
  ['align-top', 'Ctrl+Alt+Shift+T', 'Cmd+Option+Shift+T', 'Control+Alt+Shift+T Meta+Alt+Shift+T', 'Align selected objects to the top.'],
  ['align-middle', 'Ctrl+Alt+Shift+M', 'Cmd+Option+Shift+M', 'Control+Alt+Shift+M Meta+Alt+Shift+M', 'Align selected objects to the middle.'],
  ['align-bottom', 'Ctrl+Alt+Shift+B', 'Cmd+Option+Shift+B', 'Control+Alt+Shift+B Meta+Alt+Shift+B', 'Align selected objects to the bottom.'],
  ['distribute-horizontal', 'Ctrl+Alt+Shift+H', 'Cmd+Option+Shift+H', 'Control+Alt+Shift+H Meta+Alt+Shift+H', 'Space selected objects evenly across the selection.'],
  ['distribute-vertical', 'Ctrl+Alt+Shift+V', 'Cmd+Option+Shift+V', 'Control+Alt+Shift+V Meta+Alt+Shift+V', 'Space selected objects evenly down the selection.'],
  ['fit-text-box', 'Ctrl+Alt+Shift+F', 'Cmd+Option+Shift+F', 'Control+Alt+Shift+F Meta+Alt+Shift+F', 'Enlarge the selected text box to show its text.'],
  ['group-objects', 'Ctrl+G', 'Cmd+G', 'Control+G Meta+G', 'Group the selected objects (on a group, ungroup it).'],
  ['ungroup-objects', 'Ctrl+Shift+G', 'Cmd+Shift+G', 'Control+Shift+G Meta+Shift+G', 'Ungroup the selected group.'],
  ['toggle-snap', 'Ctrl+Alt+Shift+G', 'Cmd+Option+Shift+G', 'Control+Alt+Shift+G Meta+Alt+Shift+G', 'Toggle snapping to slide guides for this editor session.'],
  ['save-as', 'Ctrl+Shift+S', 'Cmd+Shift+S', 'Control+Shift+S Meta+Shift+S', 'Save the open course as a new course folder and keep working on the copy.'],
  ['save', 'Ctrl+S', 'Cmd+S', 'Control+S Meta+S', 'Save the open project to its project folder.'],
  ['undo', 'Ctrl+Z', 'Cmd+Z', 'Control+Z Meta+Z', 'Undo the most recent active edit batch.'],
  ['redo', 'Ctrl+Shift+Z / Ctrl+Y', 'Cmd+Shift+Z / Cmd+Y', 'Control+Shift+Z Meta+Shift+Z Control+Y Meta+Y', 'Redo the most recently undone edit batch.'],
  ['undo-agent', 'Ctrl+Alt+Z', 'Cmd+Option+Z', 'Control+Alt+Z Meta+Alt+Z', 'Undo the latest active assistant batch when no later edit sits on top.'],
  ['find-replace', 'Ctrl+F', 'Cmd+F', 'Control+F Meta+F', 'Open the whole-course Find and replace dialog with the cursor in Find text.'],
  ['replace', 'Ctrl+H', 'Cmd+H', 'Control+H Meta+H', 'Open the whole-course Find and replace dialog with the cursor in Replace with.'],
  ['previous-slide', 'Alt+PageUp', 'Option+PageUp', 'Alt+PageUp', 'Select the previous slide in course presentation order.'],
  ['next-slide', 'Alt+PageDown', 'Option+PageDown', 'Alt+PageDown', 'Select the next slide in course presentation order.'],
  ['publish', 'Ctrl+Shift+P', 'Cmd+Shift+P', 'Control+Shift+P Meta+Shift+P', 'Open the Publish package dialog.'],
  ['help', '?', '?', 'Shift+Slash', 'Open the Keyboard shortcuts help dialog.'],
  ['search', 'Alt+Q', 'Option+Q', 'Alt+Q', 'Find and run an available editor command by its label.'],
  ['move-slide-up', 'Alt+Up', 'Option+Up', 'Alt+ArrowUp', 'Move the selected slide up in its section.'],
  ['move-slide-down', 'Alt+Down', 'Option+Down', 'Alt+ArrowDown', 'Move the selected slide down in its section.'],
  ['open', 'Ctrl+O', 'Cmd+O', 'Control+O Meta+O', 'Choose a project folder to open.'],
  ['toggle-ribbon', 'Ctrl+F1', 'Cmd+F1', 'Control+F1 Meta+F1', 'Collapse or expand the ribbon without changing the course.'],
  ['insert-hyperlink', 'Ctrl+K', 'Cmd+K', 'Control+K Meta+K', 'Insert a hyperlink on the slide.'],
];

/** The in-place text editor's keys, listed apart: [action, Windows / Linux, macOS, description]. */
export const TEXT_KEYS: ReadonlyArray<[string, string, string, string]> = [
  ['Bold', 'Ctrl+B', 'Cmd+B', 'Bold the selected words, or all the text of the selected object.'],
  ['Italic', 'Ctrl+I', 'Cmd+I', 'Italicise the selected words, or all the text of the selected object.'],
  ['Underline', 'Ctrl+U', 'Cmd+U', 'Underline the selected words, or all the text of the selected object.'],
  ['Grow font', 'Ctrl+Shift+>', 'Cmd+Shift+>', 'Make the text one size larger.'],
  ['Shrink font', 'Ctrl+Shift+<', 'Cmd+Shift+<', 'Make the text one size smaller.'],
  ['Align text left', 'Ctrl+L', 'Cmd+L', 'Align the paragraphs to the left.'],
  ['Centre text', 'Ctrl+E', 'Cmd+E', 'Centre the paragraphs.'],
  ['Align text right', 'Ctrl+R', 'Cmd+R', 'Align the paragraphs to the right.'],
  ['Justify text', 'Ctrl+J', 'Cmd+J', 'Justify the paragraphs.'],
  ['Go to text formatting', 'F6', 'F6', 'While editing text on the slide, or with a text object selected: move to the ribbon Text tab. Escape returns to the text.'],
];

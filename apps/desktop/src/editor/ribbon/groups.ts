// The ribbon's tabs and groups: which commands each group shows, which of them collapse into a
// menu button, and the custom blocks whose width is fixed.

export type PopoverKind = 'rotate' | 'crop' | 'fit';

export interface RibbonMenu {
  name: string;
  menuLabel: string;
  sections: Array<{ label: string; commands: string[] }>;
  split?: { primary: string; label: string };
  itemLabels?: Record<string, string>;
  popover?: PopoverKind;
}

export interface RibbonGroupDef {
  name: string;
  commands: string[];
  rows?: string[][];
  menus?: RibbonMenu[];
  custom?: string;
  width?: number;
  launcher?: string;
  pickers?: string[];
}

export const BASE_TABS = ['Home', 'Insert', 'Slides', 'Design', 'Transitions', 'Animations', 'View', 'Help'] as const;
export type BaseTab = (typeof BASE_TABS)[number];
export type RibbonTab = BaseTab | 'Text' | 'Format';

const ALIGN: RibbonMenu = {
  name: 'Align',
  menuLabel: 'Align and distribute',
  sections: [
    {
      label: 'Align',
      commands: ['align-left', 'align-center', 'align-right', 'align-top', 'align-middle', 'align-bottom'],
    },
    { label: 'Distribute', commands: ['distribute-horizontal', 'distribute-vertical'] },
  ],
};
const ORDER: RibbonMenu = {
  name: 'Order',
  menuLabel: 'Stacking order',
  sections: [{ label: 'Order', commands: ['arrange-forward', 'arrange-backward', 'arrange-front', 'arrange-back'] }],
};
const GROUP: RibbonMenu = {
  name: 'Group',
  menuLabel: 'Group objects',
  sections: [{ label: 'Group', commands: ['group-objects', 'ungroup-objects'] }],
};
const NEW_SLIDE: RibbonMenu = {
  name: 'New slide',
  menuLabel: 'New slide',
  split: { primary: 'add-slide-text', label: 'New slide' },
  sections: [{ label: 'Layouts', commands: ['add-slide-text', 'add-slide-blank', 'duplicate-slide'] }],
  itemLabels: { 'add-slide-text': 'Title and text', 'add-slide-blank': 'Blank' },
};
const SELECT: RibbonMenu = {
  name: 'Select',
  menuLabel: 'Select',
  sections: [{ label: 'Select', commands: ['select-all-objects', 'selection-pane'] }],
};
const ARRANGE_MENU: RibbonMenu = {
  name: 'Arrange',
  menuLabel: 'Arrange',
  sections: [
    ORDER.sections[0]!,
    GROUP.sections[0]!,
    ALIGN.sections[0]!,
    ALIGN.sections[1]!,
    { label: 'Selection', commands: ['selection-pane'] },
  ],
};
const CROP: RibbonMenu = {
  name: 'Crop',
  menuLabel: 'Crop',
  popover: 'crop',
  sections: [{ label: 'Crop', commands: ['crop-image'] }],
};
const FIT: RibbonMenu = {
  name: 'Fit',
  menuLabel: 'Picture fit',
  popover: 'fit',
  sections: [{ label: 'Fit', commands: ['image-fit'] }],
};
const ROTATE: RibbonMenu = {
  name: 'Rotate',
  menuLabel: 'Rotate',
  popover: 'rotate',
  sections: [{ label: 'Rotate', commands: ['rotate-right-90', 'rotate-left-90', 'rotation'] }],
};

const menuCommands = (...menus: RibbonMenu[]) => [
  ...new Set(menus.flatMap((m) => m.sections.flatMap((s) => s.commands))),
];

export const BASE_GROUPS: Record<BaseTab, RibbonGroupDef[]> = {
  Home: [
    { name: 'Clipboard', commands: ['paste', 'cut', 'copy', 'format-painter'] },
    { name: 'Slide', commands: [...menuCommands(NEW_SLIDE), 'slide-layout', 'add-section'], menus: [NEW_SLIDE] },
    {
      name: 'Drawing',
      commands: ['object-properties', 'fill', 'outline', ...menuCommands(ARRANGE_MENU)],
      menus: [ARRANGE_MENU],
      pickers: ['fill', 'outline'],
    },
    { name: 'Editing', commands: ['find-replace', 'replace', ...menuCommands(SELECT)], menus: [SELECT] },
    { name: 'Object actions', commands: ['duplicate-object', 'delete-objects'] },
    { name: 'Course', commands: ['course-variables'] },
  ],
  Insert: [
    { name: 'Slide', commands: [...menuCommands(NEW_SLIDE), 'add-section'], menus: [NEW_SLIDE] },
    {
      name: 'Media',
      commands: ['insert-image', 'insert-shape', 'insert-video', 'insert-audio', 'insert-caption', 'insert-web-object'],
    },
    {
      name: 'Text',
      commands: [
        'insert-text',
        'insert-variable',
        'insert-table',
        'insert-slide-number',
        'insert-symbol',
        'insert-hyperlink',
      ],
    },
    {
      name: 'Interaction',
      commands: [
        'insert-button',
        'insert-trigger',
        'insert-question',
        'insert-slider',
        'insert-dial',
        'insert-hotspot',
        'insert-input',
        'insert-marker',
        'insert-scrolling-panel',
        'insert-widget',
      ],
    },
  ],
  Slides: [
    {
      name: 'Slide',
      commands: [
        'add-slide-text',
        'add-slide-blank',
        'add-section',
        'import-slides',
        'move-slide-up',
        'move-slide-down',
        'duplicate-slide',
        'move-slide-section',
        'delete-slide',
        'delete-section',
      ],
    },
    {
      name: 'Quizzing',
      commands: ['insert-question', 'results-slide', 'survey-question', 'freeform-question', 'question-banks'],
    },
    { name: 'Record', commands: ['record-screen'] },
  ],
  Design: [
    { name: 'Setup', commands: ['slide-size'] },
    {
      name: 'Themes',
      custom: 'themes',
      width: 420,
      commands: ['theme-preset', 'theme-colors', 'theme-fonts', 'course-look-slide', 'course-look-course'],
    },
    { name: 'Background', commands: ['background-properties', 'hide-background'] },
    { name: 'Player', commands: ['player-settings'] },
  ],
  Transitions: [
    {
      name: 'Transition to this slide',
      commands: [
        'transition-none',
        'transition-fade',
        'transition-push',
        'transition-wipe',
        'transition-cover',
        'transition-uncover',
        'transition-zoom',
      ],
    },
    { name: 'Effect', custom: 'transition-direction', width: 132, commands: ['transition-effect'] },
    {
      name: 'Timing',
      custom: 'transition-timing',
      width: 150,
      commands: ['transition-duration', 'transition-apply-all'],
    },
  ],
  Animations: [
    { name: 'Animation', commands: ['entrance-animation', 'exit-animation', 'emphasis-animation', 'motion-path'] },
    { name: 'Timing', custom: 'timing', width: 190, commands: ['timeline'] },
    { name: 'Copy', commands: ['animation-painter'] },
  ],
  View: [
    {
      name: 'Views',
      commands: ['slide-view', 'story-view', 'slide-master', 'feedback-master', 'assets', 'course-variables'],
    },
    { name: 'Accessibility', commands: ['accessibility'] },
    { name: 'Grid and Guides', commands: ['toggle-snap', 'grid-guides'] },
    { name: 'Zoom', commands: ['zoom-fit', 'zoom-100'] },
    { name: 'Panels', commands: ['slides', 'inspector'] },
  ],
  Help: [
    {
      name: 'Help',
      commands: ['guide', 'help-website', 'connect-ai', 'help', 'search', 'feedback', 'report-problem'],
    },
    { name: 'About', commands: ['about', 'check-beta', 'third-party-notices'] },
  ],
};

/** The extra width of the Panels group while it carries the breakpoint switcher. */
export const BREAKPOINT_SWITCHER_WIDTH = 180;

export const TEXT_GROUPS: RibbonGroupDef[] = [
  {
    name: 'Font',
    custom: 'font',
    width: 300,
    commands: [
      'font-family',
      'font-size',
      'text-bold',
      'text-italic',
      'text-underline',
      'text-strikethrough',
      'text-colour',
      'text-effects',
    ],
    rows: [
      ['font-family', 'font-size'],
      ['text-bold', 'text-italic', 'text-underline', 'text-strikethrough', 'text-colour', 'text-effects'],
    ],
  },
  {
    name: 'Paragraph',
    custom: 'paragraph',
    width: 270,
    commands: ['paragraph-bullets', 'paragraph-numbering', 'paragraph-align', 'paragraph-spacing'],
    rows: [
      ['paragraph-bullets', 'paragraph-numbering'],
      ['paragraph-align', 'paragraph-spacing'],
    ],
  },
  { name: 'Styles', custom: 'styles', width: 196, commands: ['text-properties'] },
];

const ARRANGE_GROUP: RibbonGroupDef = {
  name: 'Arrange',
  commands: [...menuCommands(ORDER, ALIGN, GROUP, ROTATE), 'selection-pane'],
  menus: [ORDER, ALIGN, GROUP, ROTATE],
};
const SIZE_GROUP: RibbonGroupDef = {
  name: 'Size and Position',
  custom: 'size',
  width: 330,
  commands: [
    'object-x',
    'object-y',
    'object-width',
    'object-height',
    'lock-aspect-ratio',
    'fit-text-box',
    'object-geometry',
  ],
};
const INTERACTIONS: RibbonGroupDef = { name: 'Interactions', commands: ['object-triggers'] };
const TRANSPARENCY: RibbonGroupDef = { name: 'Transparency', custom: 'transparency', width: 56, commands: ['opacity'] };

export type FormatKind = 'Text' | 'Shape' | 'Picture' | 'Video' | 'Audio' | 'Table';

export const FORMAT_GROUPS: Record<FormatKind, RibbonGroupDef[]> = {
  Shape: [
    {
      name: 'Shape styles',
      custom: 'shape-styles',
      width: 282,
      commands: [
        'quick-styles',
        'fill',
        'fill-none',
        'outline',
        'outline-none',
        'shape-effects',
        'shape-glow',
        'corner-radius',
        'opacity',
        'set-default-shape',
        'save-style',
        'format-pane',
      ],
      pickers: ['fill', 'outline'],
    },
    ARRANGE_GROUP,
    SIZE_GROUP,
    { name: 'Format properties', commands: ['text-properties', 'object-properties'] },
    INTERACTIONS,
  ],
  Text: [],
  Picture: [
    { name: 'Adjust', commands: ['replace-image'], launcher: 'picture-format-pane' },
    { name: 'Crop', commands: ['crop-image', 'image-fit'], menus: [CROP, FIT] },
    { name: 'Accessibility', commands: ['alt-text'] },
    ARRANGE_GROUP,
    SIZE_GROUP,
    {
      name: 'Picture styles',
      custom: 'picture-styles',
      width: 186,
      commands: ['quick-styles', 'opacity', 'save-style', 'format-pane'],
    },
    INTERACTIONS,
  ],
  Video: [
    {
      name: 'Playback',
      custom: 'playback',
      width: 220,
      commands: ['media-autoplay', 'media-loop', 'media-controls'],
    },
    { name: 'Captions', commands: ['media-captions'] },
    ARRANGE_GROUP,
    SIZE_GROUP,
    TRANSPARENCY,
    INTERACTIONS,
  ],
  Audio: [],
  Table: [{ name: 'Table', commands: ['table-content'] }, ARRANGE_GROUP, SIZE_GROUP, TRANSPARENCY, INTERACTIONS],
};
// Text objects share the shape groups; audio shares the video groups.
FORMAT_GROUPS.Text = FORMAT_GROUPS.Shape;
FORMAT_GROUPS.Audio = FORMAT_GROUPS.Video;

/** The kind the Format tab names: a picture object is "Picture", everything unlisted a "Shape". */
export function formatKind(objectType: string | undefined): FormatKind {
  switch (objectType) {
    case 'image':
    case 'picture':
      return 'Picture';
    case 'text':
      return 'Text';
    case 'video':
      return 'Video';
    case 'audio':
      return 'Audio';
    case 'table':
      return 'Table';
    default:
      return 'Shape';
  }
}

export interface TabInputs {
  previewing: boolean;
  /** Text is edited in place, or a selected object carries text. */
  hasText: boolean;
  selectedObjects: number;
}

export function visibleTabs(inputs: TabInputs): RibbonTab[] {
  const tabs: RibbonTab[] = [...BASE_TABS];
  if (!inputs.previewing && inputs.hasText) tabs.push('Text');
  if (!inputs.previewing && inputs.selectedObjects > 0) tabs.push('Format');
  return tabs;
}

/** The selected tab after the visible tabs changed: a vanished contextual tab falls back to Home. */
export function followTabs(selected: RibbonTab, tabs: readonly RibbonTab[]): RibbonTab {
  return tabs.includes(selected) ? selected : 'Home';
}

export function groupsFor(tab: RibbonTab, kind: FormatKind): RibbonGroupDef[] {
  if (tab === 'Text') return TEXT_GROUPS;
  if (tab === 'Format') return FORMAT_GROUPS[kind];
  return BASE_GROUPS[tab];
}

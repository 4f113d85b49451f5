// The command registry: one entry per user command, availability read from a command context
// that the shell builds, and actions looked up in the context's action table.
import { COMMANDS_BY_TAB, REGISTRY_ORDER, SHORTCUT_TABLE, STAGE_COMMANDS, type CommandTab } from './catalogue';

export type CommandAction = () => unknown | Promise<unknown>;

export interface StateView {
  kind: 'previewing' | 'editing';
  stateName: string;
}

export interface CommandContext {
  hasCourse: boolean;
  busy: boolean;
  modalBlocked: boolean;
  previewing: boolean;
  readOnly: boolean;
  editing: boolean;
  saveUnconfirmed: boolean;
  hasTextSelection: boolean;
  hasTextCaret: boolean;
  hasVariableTextTarget: boolean;
  canUndo: boolean;
  canRedo: boolean;
  canPreviousSlide: boolean;
  canNextSlide: boolean;
  canPreviewSection: boolean;
  canMoveSlideUp: boolean;
  canMoveSlideDown: boolean;
  canDeleteSlide: boolean;
  canDeleteSection: boolean;
  slidesCollapsed: boolean;
  inspectorCollapsed: boolean;
  ribbonCollapsed: boolean;
  agentUndoLabel?: string;
  agentUndoReason?: string;
  stateView?: StateView;
  hasObjectSelection: boolean;
  hasRecordedBaseGeometry: boolean;
  hasRecordedText: boolean;
  canFormatText: boolean;
  canFormatShape: boolean;
  canStyleObject?: boolean;
  canFormatPicture: boolean;
  canReplaceImage: boolean;
  canFormatMedia: boolean;
  canFormatTable: boolean;
  canEditTransitionEffect: boolean;
  canEditTransitionDirection: boolean;
  transitionEffectLabel?: string;
  breakpointView: boolean;
  canSetCornerRadius: boolean;
  /** Whether the selected object is a shape at all (corner radius asks this first). */
  isShapeSelected?: boolean;
  canSetDefaultFormatting: boolean;
  defaultFormattingKind: 'text' | 'shape';
  currentSlideLayout?: string;
  isBlockSlide?: boolean;
  hasBackground: boolean;
  backgroundHidden: boolean;
  gridGuides: boolean;
  /** The page runs in the desktop window, where the desktop-only sentences would point nowhere. */
  desktop?: boolean;
  stageCommandPressed?: (id: string) => boolean | undefined;
  stageCommandReason?: (id: string) => string | undefined;
  actions: Partial<Record<string, CommandAction>>;
}

export interface Shortcut {
  keysLabel: string;
  macKeysLabel: string;
  ariaKeyShortcuts: string;
  description: string;
}

export interface Command {
  id: string;
  iconId: string;
  label: string;
  tab: CommandTab;
  group: string;
  shortcut?: Shortcut;
  hint?: string;
  labelFor(ctx: CommandContext): string;
  reason(ctx: CommandContext): string | undefined;
  enabled(ctx: CommandContext): boolean;
  run(ctx: CommandContext): Promise<boolean>;
}

export const BUSY_REASON = 'Wait for the current operation to finish.';
export const MODAL_REASON = 'Close the current dialog before running another command.';
export const UNAVAILABLE_REASON = 'This command is unavailable.';

type Rule = (ctx: CommandContext) => string | undefined;

const first =
  (...rules: Rule[]): Rule =>
  (ctx) => {
    for (const rule of rules) {
      const r = rule(ctx);
      if (r !== undefined) return r;
    }
    return undefined;
  };
const when =
  (test: (ctx: CommandContext) => boolean, sentence: string | ((ctx: CommandContext) => string)): Rule =>
  (ctx) =>
    test(ctx) ? (typeof sentence === 'string' ? sentence : sentence(ctx)) : undefined;

const course = when((c) => !c.hasCourse, 'Open a course first.');
const notPreviewing = when((c) => c.previewing, 'Exit Preview to use this command.');
const writable = first(
  course,
  notPreviewing,
  when((c) => c.readOnly, 'This project is read-only.'),
);
const courseNotPreviewing = first(course, notPreviewing);
const notEditing = first(
  courseNotPreviewing,
  when((c) => c.editing, 'Finish editing text first.'),
);
const objectSelected = first(
  notEditing,
  when((c) => !c.hasObjectSelection, 'Select an object on the slide first.'),
);
const statePreview = when(
  (c) => c.stateView?.kind === 'previewing',
  (c) => `Previewing the ${c.stateView?.stateName ?? ''} state. Click Edit look to change it.`,
);
const stateBound = (name: string): Rule =>
  first(
    statePreview,
    when(
      (c) => c.stateView?.kind === 'editing',
      (c) =>
        `${name}: shared by every state, so it cannot be set for ${c.stateView?.stateName ?? ''} alone. Choose Back to Normal to change it.`,
    ),
  );
const geometry = first(
  objectSelected,
  stateBound('Position and size'),
  when((c) => !c.hasRecordedBaseGeometry, 'Select Base layout with recorded bounds to use these fields.'),
);
const textObject = first(
  notEditing,
  statePreview,
  when((c) => !c.canFormatText, 'Select a text object on the slide first.'),
);
const selectedWords = first(
  writable,
  when((c) => !c.hasTextSelection, 'Select words in the in-place text editor first.'),
);
const caret = first(
  writable,
  when((c) => !c.hasTextCaret, 'Place the caret in the in-place text editor first.'),
);
const fontSize: Rule = (c) =>
  c.editing
    ? selectedWords(c)
    : first(
        textObject,
        when((x) => !x.hasRecordedText, 'Add or select recorded text before changing font size.'),
      )(c);
const textFormattingOutside = first(
  writable,
  textObject,
  when((c) => !c.hasRecordedText, 'Add or select recorded text first.'),
);
const textFormatting: Rule = (c) => (c.editing ? selectedWords(c) : textFormattingOutside(c));
const paragraphFormatting: Rule = (c) => (c.editing ? caret(c) : textFormattingOutside(c));
const notFixed = (c: CommandContext) => c.currentSlideLayout !== undefined && c.currentSlideLayout !== 'fixed';
const fixedLayout = first(writable, when(notFixed, 'Choose a fixed-layout slide for this command.'));
const freeLayout = first(writable, when(notFixed, 'Needs a free-layout slide.'));
const hyperlink: Rule = (c) =>
  c.hasTextCaret
    ? first(
        writable,
        when((x) => !x.hasTextSelection, 'Select words in the text you are editing, then add a hyperlink.'),
      )(c)
    : freeLayout(c);
const variable = first(
  writable,
  when((c) => !c.hasVariableTextTarget, 'Click into text first, then insert a variable where the caret is.'),
);
const transitionEffect = first(
  writable,
  when(
    (c) => !c.canEditTransitionEffect,
    'Choose a transition effect (Fade, Push, Wipe, Cover, Uncover or Zoom) first.',
  ),
);
const transitionDirection = first(
  transitionEffect,
  when(
    (c) => !c.canEditTransitionDirection,
    (c) =>
      `${c.transitionEffectLabel ?? 'This effect'} has no direction. Choose Push, Wipe, Cover or Uncover to set one.`,
  ),
);
const animation = first(writable, objectSelected);

// Ribbon fields that stand for no command of their own answer through the same checks.
const control =
  (rule: Rule): Rule =>
  (ctx) =>
    ctx.busy ? BUSY_REASON : ctx.modalBlocked ? MODAL_REASON : rule(ctx);
export const TIMING_BREAKPOINT = 'Timing is shared by every layout; switch to the Base layout to change it.';
/** The Animations tab's start and duration fields of the selected object. */
export const objectTimingReason = control(
  first(
    writable,
    objectSelected,
    when((c) => c.breakpointView, TIMING_BREAKPOINT),
  ),
);
/** The Design tab's theme gallery, which changes the course's theme. */
export const themeGalleryReason = control(first(writable, notEditing));
const shapeStyle = first(
  writable,
  objectSelected,
  statePreview,
  when((c) => !c.canFormatShape, 'Select a shape or button object on the Base layout first.'),
);
const objectStyle = first(
  writable,
  objectSelected,
  statePreview,
  when(
    (c) => !(c.canStyleObject ?? c.canFormatShape),
    'Select a shape, button, text box or picture on the Base layout first.',
  ),
);
const breakpoint = when((c) => c.breakpointView, 'Breakpoint appearance is read-only. Select Base to edit format.');
const picture = first(
  writable,
  objectSelected,
  statePreview,
  breakpoint,
  when((c) => !c.canFormatPicture, 'Select an image on the slide first.'),
);
const pictureNamed = (name: string): Rule => first(picture, stateBound(name));
const media = first(
  writable,
  objectSelected,
  stateBound('Playback and captions'),
  when((c) => !c.canFormatMedia, 'Select a video or audio object on the slide first.'),
);
const table = first(
  writable,
  objectSelected,
  stateBound('Table content'),
  when((c) => !c.canFormatTable, 'Select a table on the slide first.'),
);
const LOOSE_CANVAS = new Set(['copy', 'zoom-fit', 'zoom-100', 'toggle-snap', 'select-all-objects']);
const canvas = (id: string): Rule =>
  first(LOOSE_CANVAS.has(id) ? courseNotPreviewing : writable, (c) =>
    c.stageCommandReason ? c.stageCommandReason(id) : 'Select a slide canvas to use this command.',
  );
const openAnother = first(
  notPreviewing,
  when((c) => c.saveUnconfirmed, 'Confirm the previous save before opening another course.'),
);
const desktopOnly = (id: string, sentence: string): Rule =>
  when((c) => c.actions[id] === undefined && c.desktop !== true, sentence);
const fixed =
  (sentence: string): Rule =>
  () =>
    sentence;

function ruleFor(id: string): Rule {
  if (STAGE_COMMANDS.includes(id)) return canvas(id);
  const rule = RULES[id];
  return rule === null ? () => undefined : (rule ?? writable);
}

/** null: only the busy and dialog checks apply. */
const RULES: Record<string, Rule | null> = {
  'review-comments': course,
  'preview-in-browser': first(
    course,
    desktopOnly('preview-in-browser', 'Open in browser is available in the desktop app.'),
  ),
  'toggle-preview': course,
  help: notPreviewing,
  'connect-ai': notPreviewing,
  history: notPreviewing,
  'third-party-notices': notPreviewing,
  'help-website': first(notPreviewing, desktopOnly('help-website', 'The help website opens from the desktop app.')),
  'check-beta': first(notPreviewing, desktopOnly('check-beta', 'Checking for a new beta works in the desktop app.')),
  exit: first(notPreviewing, desktopOnly('exit', 'Exit is available in the desktop app.')),
  search: first(
    notPreviewing,
    when((c) => c.editing, 'Finish editing text before searching commands.'),
  ),
  feedback: first(
    notPreviewing,
    when((c) => c.editing, 'Finish editing text before opening feedback.'),
  ),
  'report-problem': first(
    notPreviewing,
    when((c) => c.editing, 'Finish editing text before reporting a problem.'),
  ),
  settings: null,
  assistants: null,
  guide: null,
  about: null,
  slides: null,
  inspector: null,
  'toggle-ribbon': null,
  'selection-pane': courseNotPreviewing,
  close: courseNotPreviewing,
  'preview-from-slide': courseNotPreviewing,
  'preview-slide-only': courseNotPreviewing,
  'grid-guides': courseNotPreviewing,
  'focus-stage': courseNotPreviewing,
  'lock-aspect-ratio': courseNotPreviewing,
  'previous-slide': first(
    courseNotPreviewing,
    when((c) => !c.canPreviousSlide, 'This is the first slide.'),
  ),
  'next-slide': first(
    courseNotPreviewing,
    when((c) => !c.canNextSlide, 'This is the last slide.'),
  ),
  'preview-section': first(
    courseNotPreviewing,
    when((c) => !c.canPreviewSection, 'This slide is not in a section.'),
  ),
  'theme-preset': notEditing,
  'theme-colors': notEditing,
  'theme-fonts': notEditing,
  'export-course-data': notEditing,
  'export-script-kit': notEditing,
  'save-archive': notEditing,
  timeline: notEditing,
  'slide-view': notEditing,
  'story-view': notEditing,
  assets: notEditing,
  'course-variables': notEditing,
  'player-settings': notEditing,
  transitions: notEditing,
  'object-properties': objectSelected,
  'object-geometry': objectSelected,
  'object-triggers': objectSelected,
  fill: first(writable, objectSelected),
  outline: first(writable, objectSelected),
  open: openAnother,
  import: openAnother,
  sample: openAnother,
  'open-archive': openAnother,
  'new-course': openAnother,
  undo: first(
    writable,
    when((c) => !c.canUndo, 'There is no change to undo.'),
  ),
  redo: first(
    writable,
    when((c) => !c.canRedo, 'There is no change to redo.'),
  ),
  'undo-agent': first(writable, (c) => c.agentUndoReason),
  'move-slide-up': first(
    writable,
    when((c) => !c.canMoveSlideUp, 'This slide cannot move up.'),
  ),
  'move-slide-down': first(
    writable,
    when((c) => !c.canMoveSlideDown, 'This slide cannot move down.'),
  ),
  'delete-slide': first(
    writable,
    when((c) => !c.canDeleteSlide, 'Select a slide first.'),
  ),
  'delete-section': first(
    writable,
    when((c) => !c.canDeleteSection, 'Select a section first.'),
  ),
  'hide-background': first(
    writable,
    when((c) => !c.hasBackground, 'This slide has no recorded background to hide.'),
  ),
  'course-look-slide': first(
    writable,
    when((c) => c.isBlockSlide === true, 'Block slides follow the block design; there are no objects to restyle.'),
  ),
  'move-slide-section': first(
    writable,
    when((c) => c.editing, 'Finish editing text first.'),
    when((c) => !c.canDeleteSlide, 'Select a slide first.'),
  ),
  'duplicate-slide': first(
    writable,
    when((c) => c.editing, 'Finish editing text before duplicating a slide.'),
    when((c) => !c.canDeleteSlide, 'Select a slide first.'),
  ),
  'format-painter': first(writable, objectSelected, stateBound('The format painter')),
  'object-x': geometry,
  'object-y': geometry,
  'object-width': geometry,
  'object-height': geometry,
  'font-family': textFormatting,
  'text-strikethrough': textFormatting,
  'text-outline': textFormatting,
  'text-effects': textFormatting,
  'text-bold': textFormatting,
  'text-italic': textFormatting,
  'text-underline': textFormatting,
  'text-colour': textFormatting,
  'font-size': fontSize,
  'text-properties': textObject,
  'paragraph-numbering': paragraphFormatting,
  'paragraph-bullets': paragraphFormatting,
  'paragraph-align': paragraphFormatting,
  'paragraph-spacing': paragraphFormatting,
  'shape-effects': shapeStyle,
  'fill-none': shapeStyle,
  'outline-none': shapeStyle,
  'shape-glow': shapeStyle,
  'format-pane': objectStyle,
  'quick-styles': first(objectStyle, stateBound('A quick style')),
  'save-style': first(objectStyle, stateBound('Saving a style')),
  opacity: first(writable, objectSelected, statePreview, breakpoint),
  rotation: first(writable, objectSelected, stateBound('Rotation'), breakpoint),
  'rotate-right-90': first(writable, objectSelected, stateBound('Rotation'), breakpoint),
  'rotate-left-90': first(writable, objectSelected, stateBound('Rotation'), breakpoint),
  'corner-radius': first(
    writable,
    objectSelected,
    stateBound('Corner radius'),
    breakpoint,
    when((c) => c.isShapeSelected === false, 'Select a shape first.'),
    when((c) => !c.canSetCornerRadius, 'Corner radius applies to rounded rectangles. Select a rounded rectangle.'),
  ),
  'set-default-shape': first(
    writable,
    objectSelected,
    stateBound('The default formatting for new objects'),
    breakpoint,
    when((c) => !c.canSetDefaultFormatting, 'Select a shape, button or text box first.'),
  ),
  'picture-format-pane': pictureNamed('Picture fit and crop'),
  'crop-image': pictureNamed('Crop'),
  'image-fit': pictureNamed('Image fit'),
  'alt-text': pictureNamed('Alt text'),
  'replace-image': first(
    pictureNamed('Replace image (it changes the image file for every state)'),
    when(
      (c) => !c.canReplaceImage,
      'Replace image changes the file of a picture object. This vector graphic keeps its own drawing.',
    ),
  ),
  'media-autoplay': media,
  'media-loop': media,
  'media-controls': media,
  'media-captions': media,
  'table-content': table,
  'entrance-animation': animation,
  'exit-animation': animation,
  'emphasis-animation': animation,
  'motion-path': animation,
  'animation-painter': animation,
  'slide-master': fixedLayout,
  'slide-layout': fixedLayout,
  'slide-size': fixedLayout,
  'insert-caption': freeLayout,
  'insert-web-object': freeLayout,
  'insert-table': freeLayout,
  'insert-slide-number': freeLayout,
  'insert-symbol': freeLayout,
  'insert-slider': freeLayout,
  'insert-dial': freeLayout,
  'insert-scrolling-panel': freeLayout,
  'insert-shape': freeLayout,
  'insert-hyperlink': hyperlink,
  'insert-variable': variable,
  'transition-duration': transitionEffect,
  'transition-effect': transitionDirection,
  'import-slides': fixed(
    'Not in version 1: Dunmarrow imports one course package per project. Use Add slide or Duplicate slide to add slides.',
  ),
  'survey-question': fixed('Adding survey questions is not available yet.'),
  'freeform-question': fixed('Adding freeform questions is not available yet.'),
  'record-screen': fixed(
    'Not in version 1: Dunmarrow does not record the screen. Record a video file outside the app and use Insert > Video.',
  ),
  'feedback-master': fixed(
    'Not in version 1: feedback layouts are imported as slide layers. Edit feedback layers in the Layers panel.',
  ),
  'export-translation': fixed(
    'Not in version 1: translation package export is planned for version 2. Edit slide text directly or with Find and replace.',
  ),
  'save-copy': fixed('Saving a copy is not available yet.'),
};

const LABELS: Record<string, (ctx: CommandContext) => string> = {
  slides: (c) => (c.slidesCollapsed ? 'Show Slides panel' : 'Hide Slides panel'),
  inspector: (c) => (c.inspectorCollapsed ? 'Show Inspector panel' : 'Hide Inspector panel'),
  'toggle-preview': (c) => (c.previewing ? 'Exit preview' : 'Preview'),
  'undo-agent': (c) => c.agentUndoLabel ?? "Undo assistant's last change",
  'set-default-shape': (c) => (c.defaultFormattingKind === 'text' ? 'Set as default text box' : 'Set as default shape'),
  'toggle-ribbon': (c) => (c.ribbonCollapsed ? 'Expand ribbon' : 'Collapse ribbon'),
};

const HINTS: Record<string, string> = {
  'help-website': 'Open all help articles in your web browser.',
  'check-beta': 'Ask the Pelmar website whether a newer beta is available.',
  'course-variables': 'Values your course remembers. Opens Course settings › Variables.',
};

const SHORTCUTS = new Map<string, Shortcut>(
  SHORTCUT_TABLE.map(([id, keysLabel, macKeysLabel, ariaKeyShortcuts, description]) => [
    id,
    { keysLabel, macKeysLabel, ariaKeyShortcuts, description },
  ]),
);

function makeCommand(id: string, label: string, tab: CommandTab, group: string): Command {
  const own = ruleFor(id);
  const labelFn = LABELS[id];
  const shortcut = SHORTCUTS.get(id);
  const hint = HINTS[id];
  const command: Command = {
    id,
    iconId: id,
    label,
    tab,
    group,
    ...(shortcut ? { shortcut } : {}),
    ...(hint ? { hint } : {}),
    labelFor: (ctx) => (labelFn ? labelFn(ctx) : label),
    reason(ctx) {
      if (ctx.busy) return BUSY_REASON;
      if (ctx.modalBlocked) return MODAL_REASON;
      const r = own(ctx);
      if (r !== undefined) return r;
      return ctx.actions[id] === undefined ? UNAVAILABLE_REASON : undefined;
    },
    enabled: (ctx) => command.reason(ctx) === undefined,
    async run(ctx) {
      if (command.reason(ctx) !== undefined) return false;
      const action = ctx.actions[id];
      if (!action) return false;
      await action();
      return true;
    },
  };
  return command;
}

function build(): Command[] {
  const placed = new Map<string, [string, CommandTab, string]>();
  for (const [tab, groups] of Object.entries(COMMANDS_BY_TAB) as Array<
    [CommandTab, Record<string, Array<[string, string]>>]
  >) {
    for (const [group, entries] of Object.entries(groups)) {
      for (const [id, label] of entries) placed.set(id, [label, tab, group]);
    }
  }
  return REGISTRY_ORDER.map((id) => {
    const found = placed.get(id);
    if (!found) throw new Error(`command ${id} has no tab`);
    return makeCommand(id, found[0], found[1], found[2]);
  });
}

export const COMMANDS: readonly Command[] = build();
const BY_ID = new Map(COMMANDS.map((c) => [c.id, c]));

export function getCommand(id: string): Command | undefined {
  return BY_ID.get(id);
}

export function isStageCommand(id: string): boolean {
  return STAGE_COMMANDS.includes(id);
}

export async function runCommand(id: string, ctx: CommandContext): Promise<boolean> {
  const command = BY_ID.get(id);
  return command ? command.run(ctx) : false;
}

export function isMacPlatform(userAgent: string = globalThis.navigator?.userAgent ?? ''): boolean {
  return /Macintosh|Mac OS X/.test(userAgent);
}

/** The macOS label with its modifier words drawn as the usual symbols. */
export function macSymbols(label: string): string {
  return label
    .replace(/\b(?:Cmd|Command)\+/g, '⌘')
    .replace(/\b(?:Option|Opt|Alt)\+/g, '⌥')
    .replace(/\bCtrl\+/g, '⌃')
    .replace(/\bShift\+/g, '⇧');
}

export interface MenuItem {
  id: string;
  label: string;
  disabled: boolean;
  reason?: string;
  keysLabel?: string;
  ariaKeyShortcuts?: string;
}

export function menuItems(ids: readonly string[], ctx: CommandContext, mac = isMacPlatform()): MenuItem[] {
  const items: MenuItem[] = [];
  for (const id of ids) {
    const command = BY_ID.get(id);
    if (!command) continue;
    const reason = command.reason(ctx);
    items.push({
      id,
      label: command.labelFor(ctx),
      disabled: reason !== undefined,
      ...(reason !== undefined ? { reason } : {}),
      ...(command.shortcut
        ? {
            keysLabel: mac ? macSymbols(command.shortcut.macKeysLabel) : command.shortcut.keysLabel,
            ariaKeyShortcuts: command.shortcut.ariaKeyShortcuts,
          }
        : {}),
    });
  }
  return items;
}

const sameItem = (a: MenuItem, b: MenuItem | undefined) =>
  !!b &&
  a.id === b.id &&
  a.label === b.label &&
  a.disabled === b.disabled &&
  a.reason === b.reason &&
  a.keysLabel === b.keysLabel &&
  a.ariaKeyShortcuts === b.ariaKeyShortcuts;

/** True when both lists answer the same for every command, in the same order. */
export function sameMenuItems(a: ReadonlyMap<string, MenuItem>, b: ReadonlyMap<string, MenuItem>): boolean {
  if (a.size !== b.size) return false;
  const rest = b.values();
  for (const item of a.values()) if (!sameItem(item, rest.next().value)) return false;
  return true;
}

export function searchCommands(query: string, ctx: CommandContext): Command[] {
  const words = query
    .trim()
    .toLocaleLowerCase()
    .split(/\s+/)
    .filter((w) => w !== '');
  return COMMANDS.filter((command) => {
    const label = command.labelFor(ctx).toLocaleLowerCase();
    return words.every((w) => label.includes(w));
  });
}

export interface MenuGroup {
  name: string;
  items: MenuItem[];
}

const EDIT_GROUPS: Record<string, string> = {
  undo: 'History',
  redo: 'History',
  'undo-agent': 'History',
  history: 'History',
  'select-all-objects': 'Selection',
  copy: 'Objects',
  cut: 'Objects',
  paste: 'Objects',
  'duplicate-object': 'Objects',
  'delete-objects': 'Objects',
};
const REFERENCED = 'This object is referenced by interactions: ';

export function groupEditMenu(items: readonly MenuItem[], referencingInteractions = 0): MenuGroup[] {
  const groups = new Map<string, MenuItem[]>([
    ['History', []],
    ['Selection', []],
    ['Objects', []],
  ]);
  for (const original of items) {
    const name = EDIT_GROUPS[original.id] ?? BY_ID.get(original.id)?.tab ?? 'Other';
    let list = groups.get(name);
    if (!list) {
      list = [];
      groups.set(name, list);
    }
    let item = original;
    if (referencingInteractions > 0 && item.disabled && item.reason?.startsWith(REFERENCED)) {
      const n = referencingInteractions;
      item = { ...item, reason: `Used by ${n} ${n === 1 ? 'interaction' : 'interactions'}.` };
      list.push(item);
      if (item.id === 'delete-objects')
        list.push({ id: 'show-delete-triggers', label: 'Show referencing interactions', disabled: false });
      continue;
    }
    list.push(item);
  }
  return [...groups].filter(([, list]) => list.length > 0).map(([name, list]) => ({ name, items: list }));
}

// The fixed registry of everything a course may leave open. Order matters: it is
// the order defaults are validated and listed in.

export type ProfileValueType =
  'boolean' | 'number' | 'string' | 'modifierSet' | 'attempts' | 'point' | 'crop' | 'insets';

export interface ProfileKeyDefinition {
  key: string;
  type: ProfileValueType;
  minimum?: number;
  allowed?: string[];
  describes: string;
}

/** A written row with its generic value, kept side by side so the two never drift. */
interface Row {
  def: ProfileKeyDefinition;
  generic: unknown;
}

export const CONTROL_FLAGS = [
  'playbar',
  'playPause',
  'previous',
  'next',
  'submit',
  'seekBar',
  'volume',
  'captions',
  'menuButton',
  'fullscreen',
  'replay',
  'hidePlaybarInQuiz',
  'tooltips',
  'playbackSpeed',
] as const;

export const LABEL_KEYS = [
  'controls',
  'courseMenu',
  'previous',
  'next',
  'submit',
  'play',
  'pause',
  'replay',
  'seekBar',
  'volume',
  'captions',
  'menu',
  'fullscreen',
  'glossary',
  'resources',
  'logo',
  'expand',
  'collapse',
  'outline',
  'outlineHeading',
  'panels',
  'nowPlaying',
  'upNext',
  'sectionNumber',
  'slidePosition',
  'sectionPosition',
  'slideCount',
  'playbackSpeed',
  'emptyPanel',
  'nextLocked',
  'nextAtEnd',
  'submitMarked',
  'unsupportedControl',
] as const;

const LABEL_VALUES: Record<(typeof LABEL_KEYS)[number], string> = {
  controls: 'Course controls',
  courseMenu: 'Course menu',
  previous: 'Previous',
  next: 'Next',
  submit: 'Submit',
  play: 'Play',
  pause: 'Pause',
  replay: 'Replay',
  seekBar: 'Seek',
  volume: 'Volume',
  captions: 'Captions',
  menu: 'Menu',
  fullscreen: 'Full screen',
  glossary: 'Glossary',
  resources: 'Resources',
  logo: 'Logo',
  expand: 'Expand',
  collapse: 'Collapse',
  outline: 'Outline',
  outlineHeading: 'Course outline',
  panels: 'Course panels',
  nowPlaying: 'Now playing',
  upNext: 'Up next',
  sectionNumber: 'Section {n}',
  slidePosition: 'Slide {n} of {total}',
  sectionPosition: 'Section {n} of {total}',
  slideCount: '{n} / {total}',
  playbackSpeed: 'Playback speed',
  emptyPanel: 'Nothing here yet.',
  nextLocked: 'Continue through this page first',
  nextAtEnd: 'This is the last slide',
  submitMarked: 'This answer has been marked',
  unsupportedControl: 'Interactive object',
};

const EASINGS = ['linear', 'easeIn', 'easeOut', 'easeInOut'];
const SHAPE_KINDS = [
  'rectangle',
  'roundedRectangle',
  'ellipse',
  'line',
  'triangle',
  'polygon',
  'arrow',
  'callout',
  'freeform',
  'other',
  'diamond',
  'hexagon',
  'star',
  'doubleArrow',
  'elbowConnector',
  'pointerCallout',
  'banner',
  'badge',
];
const V_ALIGN = ['top', 'middle', 'bottom'];

function b(key: string, generic: boolean, describes = `Default of ${key}.`): Row {
  return { def: { key, type: 'boolean', describes }, generic };
}
function n(key: string, generic: number, minimum?: number, describes = `Default of ${key}.`): Row {
  const def: ProfileKeyDefinition = { key, type: 'number', describes };
  if (minimum !== undefined) def.minimum = minimum;
  return { def, generic };
}
function s(key: string, generic: string, allowed?: string[], describes = `Default of ${key}.`): Row {
  const def: ProfileKeyDefinition = { key, type: 'string', describes };
  if (allowed) def.allowed = allowed;
  return { def, generic };
}
function t(key: string, type: ProfileValueType, generic: unknown, describes = `Default of ${key}.`): Row {
  return { def: { key, type, describes }, generic };
}

const WRITTEN: Row[] = [
  // Lightbox presentation (player policy).
  b('lightbox.pauseBaseTimeline', true, 'Whether an open lightbox pauses the base timeline.'),
  n('lightbox.widthPercent', 90, 1, 'Lightbox width as a share of the stage.'),
  n('lightbox.heightPercent', 90, 1, 'Lightbox height as a share of the stage.'),
  s('lightbox.backdropColor', 'rgba(0, 0, 0, 0.6)', undefined, 'Lightbox backdrop colour.'),
  s('lightbox.nested', 'replace', ['replace'], 'What opening a lightbox from a lightbox does.'),
  // Completion and reporting.
  s('tracking.completion.criterion', 'lastSlideReached', [
    'slidesViewed',
    'quizCompleted',
    'quizPassed',
    'slidesViewedOrQuizCompleted',
    'slidesViewedOrQuizPassed',
    'slidesViewedAndQuizPassed',
    'lastSlideReached',
  ]),
  n('tracking.completion.slidesViewedPercent', 100, 0),
  s('tracking.reportedQuiz.whenAbsent', 'soleQuiz', ['none', 'soleQuiz']),
  b('tracking.completion.countUnspecifiedSlides', true),
  // Quiz finalisation and unsubmitted answers.
  b('quiz.finalizeAtEnd', true),
  s('quiz.finalize.unsubmittedResponses', 'incorrect', ['incorrect', 'evaluate']),
  s('quiz.onLeaveUnsubmitted', 'remind', ['ignore', 'remind', 'submit']),
  s('question.labels.unsubmittedPrompt', "You chose an answer but didn't submit it."),
  s('question.labels.submitAndContinue', 'Submit and continue'),
  s('question.labels.continueWithoutSubmitting', 'Continue without submitting'),
  // Question control labels.
  s('question.labels.chooseTarget', 'Choose a match'),
  s('question.labels.moveUp', 'Move up'),
  s('question.labels.moveDown', 'Move down'),
  s('question.labels.pickUp', 'Pick up'),
  s('question.labels.dropOn', 'Drop on'),
  s('question.labels.region', 'Region'),
  s('question.labels.useOrder', 'Use displayed order'),
  s('question.labels.occupied', 'Target occupied'),
  s('question.labels.item', 'Item'),
  s('question.labels.selectedPoint', 'Selected point'),
  // Question behaviour.
  s('question.sequence.startOrder', 'shown', ['shown', 'scrambled']),
  b('question.sequence.shownOrderIsResponse', false),
  s('matching.answeringMethod.whenUnknown', 'dropdown', ['dragAndDrop', 'dropdown']),
  b('dragAndDrop.oneItemPerTarget', false),
  b('dragAndDrop.snapToTarget', false),
  b('dragAndDrop.returnInvalidDrops', true),
  s('question.trueFalse.trueLabel', 'True'),
  s('question.trueFalse.falseLabel', 'False'),
  n('question.numeric.tolerance', 0, 0),
  t('question.attempts', 'attempts', 'unlimited'),
  n('question.scoring.correctPoints', 10),
  n('question.scoring.incorrectPoints', 0),
  b('question.scoring.partialCredit', false),
  b('question.fillInBlank.trimWhitespace', false),
  b('question.shuffle', false),
  // Generated question panels.
  n('question.panel.promptFontSizePt', 0, 0),
  n('question.panel.choiceFontSizePt', 0, 0),
  n('question.panel.referenceSlideHeightPx', 720, 1),
  // Question feedback labels.
  s('question.feedback.labels.correct', 'Correct'),
  s('question.feedback.labels.incorrect', 'Incorrect'),
  s('question.feedback.labels.tryAgain', 'Try again'),
  s('question.feedback.labels.incomplete', 'Answer the question before you submit.'),
  // Quiz review labels.
  s('quiz.review.labels.region', 'Quiz review'),
  s('quiz.review.labels.next', 'Next question'),
  s('quiz.review.labels.previous', 'Previous question'),
  s('quiz.review.labels.exit', 'Exit review'),
  s('quiz.review.labels.correct', 'Correct'),
  s('quiz.review.labels.incorrect', 'Incorrect'),
  s('quiz.review.labels.unanswered', 'Not answered'),
  s('quiz.review.labels.unresolved', 'Answer key unavailable'),
  s('quiz.review.labels.survey', 'Survey response'),
  s('quiz.review.labels.answer', 'Correct answer'),
  // Quiz settings.
  b('slide.menu.showInReview', true),
  b('quiz.allowReview', true),
  b('quiz.allowRetake', true),
  t('quiz.attempts', 'attempts', 'unlimited'),
  n('quiz.passingScore.percent', 80),
  // Attempt timers.
  s('attempt.clock', 'continuous', ['continuous']),
  s('attempt.labels.question', 'Question time remaining'),
  s('attempt.labels.quiz', 'Quiz time remaining'),
  s('attempt.labels.started', 'Timer started'),
  s('attempt.labels.half', 'Half the time remains'),
  s('attempt.labels.ten', 'Last ten seconds'),
  // Animation.
  n('animation.effect.durationSeconds', 0.5, 0),
  n('animation.effect.delaySeconds', 0, 0),
  s('animation.effect.easing', 'linear', EASINGS),
  s('animation.effect.direction', 'bottom', [
    'left',
    'right',
    'top',
    'bottom',
    'ascending',
    'descending',
    'horizontalIn',
    'horizontalOut',
    'verticalIn',
    'verticalOut',
  ]),
  n('animation.emphasis.durationSeconds', 0.5, 0),
  s('animation.emphasis.easing', 'linear', EASINGS),
  s('animation.emphasis.intensity', 'medium', ['low', 'medium', 'high']),
  n('animation.motion.durationSeconds', 0.5, 0),
  s('animation.motion.easing', 'linear', EASINGS),
  b('animation.motion.reverse', false),
  b('animation.motion.autoReverse', false),
  b('animation.motion.relativeStart', false),
  b('animation.motion.orientToPath', false),
  // Slides, object timing and transitions.
  s('slide.advance', 'user', ['user', 'auto']),
  s('slide.revisit', 'reset', ['resume', 'reset']),
  s('slide.durationSeconds.derivation', 'latestObjectEnd', ['latestObjectEnd', 'minimum']),
  n('slide.durationSeconds.minimum', 1, 0),
  b('object.initiallyHidden', false),
  n('object.timing.startSeconds', 0),
  b('object.timing.untilEndWithDuration', false),
  n('object.timing.durationSeconds', 0, 0),
  b('object.timing.alwaysShow', false),
  b('object.timing.untilEnd', true),
  n('slide.transition.durationSeconds', 0.5, 0),
  s('slide.transition.direction', 'left', ['left', 'right', 'up', 'down']),
  // Layers.
  b('layer.hideOtherLayers', false),
  b('layer.pauseBaseTimeline', false),
  b('layer.modal', false),
  b('layer.preventBaseClicks', false),
  b('layer.hideBaseLayer', false),
  b('layer.initiallyVisible', false),
  b('layer.hideOnTimelineEnd', false),
  // States, triggers and conditions.
  b('group.sharesBuiltInStates', false),
  s('cycleState.wrapWhenUnknown', 'clamp', ['wrap', 'clamp']),
  b('trigger.enabled', true),
  b('comparison.caseSensitive', false),
  b('event.keyCaseSensitive', true),
  t('event.modifiers', 'modifierSet', []),
  s('event.variableChanged.dispatch', 'afterEvent', ['afterAction', 'afterEvent']),
  // Paint.
  n('background.opacity', 1, 0),
  n('gradient.angleDeg', 90),
  t('gradient.center', 'point', { x: 0.5, y: 0.5 }),
  s('fillImage.fit', 'none', ['cover', 'contain', 'stretch', 'tile', 'none']),
  s('shape.kind', 'rectangle', SHAPE_KINDS),
  n('shape.cornerRadiusPx', 0, 0),
  s('stroke.color', '#000000'),
  s('stroke.dash', 'solid', ['solid', 'dash', 'dot', 'dashDot', 'longDash']),
  n('shadow.blurPx', 0, 0),
  n('shadow.offsetXPx', 0),
  n('shadow.offsetYPx', 0),
  // Images.
  s('image.altText.whenAbsent', 'Image'),
  s('image.fit', 'stretch', ['cover', 'contain', 'stretch', 'none']),
  t('image.crop', 'crop', { top: 0, right: 0, bottom: 0, left: 0 }),
  // Media and captions.
  n('timelineAudio.startSeconds', 0, 0),
  n('timelineAudio.assetOffsetSeconds', 0, 0),
  b('media.captionsInitiallyVisible', false),
  s('media.captionSize', 'medium', ['small', 'medium', 'large']),
  b('media.muted', false),
  b('media.autoplay', false),
  b('media.showControls', true),
  n('media.volume', 1, 0),
  b('media.loop', false),
  n('player.masterVolume', 1, 0),
  // Widgets and content blocks.
  b('accordion.allowMultipleOpen', false),
  b('accordion.initiallyExpanded', false),
  s('block.labels.continue', 'Continue'),
  n('blocks.gapPx', 16, 0),
  n('blocks.paddingPx', 16, 0),
  s('blocks.media.align', 'center', ['left', 'center', 'right']),
  s('blocks.media.narrow', 'full', ['full', 'keep']),
  n('blocks.media.narrowBelowPx', 480, 0),
  n('widget.initialIndex', 0, 0),
  s('flipCards.flipOn', 'click', ['click', 'hover']),
  s('hotspots.revealOn', 'click', ['click', 'hover']),
  b('carousel.autoplay', false),
  s('carousel.wrapWhenUnknown', 'clamp', ['wrap', 'clamp']),
  s('widget.labels.flip', 'Flip card'),
  s('widget.labels.hotspot', 'Hotspot'),
  // Player navigation and bar.
  s('player.navigation', 'free', ['free', 'restricted', 'locked']),
  b('player.next.holdAtEnd', true),
  b('player.submit.holdWhenMarked', true),
  // Menu and sidebar.
  b('player.menu.enabled', true),
  s('player.menu.position', 'left', ['left', 'right', 'top', 'overlay']),
  b('player.menu.showSlideNumbers', false),
  b('player.sidebar.initiallyOpen', true),
  b('menuEntry.expanded', true),
  b('slide.menu.hidden', false),
  s('menu.slideNumberLabel', 'Slide {n}'),
  // Names and system variables.
  s('systemVariable.slideTitle.whenAbsent', ''),
  b('systemVariable.slideNumber.countsHiddenSlides', true),
  s('accessibleName.whenAbsent', 'omit', ['omit', 'id']),
  // Web content.
  b('webObject.openInNewWindow', false),
  s('webObject.loadLabel', 'Load content'),
  // Inputs.
  b('textEntry.multiline', false),
  b('textEntry.numeric', false),
  n('slider.min', 0),
  n('slider.max', 100),
  n('slider.step', 1),
  s('slider.orientation', 'horizontal', ['horizontal', 'vertical']),
  s('radio.groupWhenAbsent', 'variable', ['variable', 'object']),
  b('input.checkedValue.boolean', true),
  n('input.checkedValue.number', 1),
  s('input.checkedValue.text', 'true'),
  b('input.uncheckedValue.boolean', false),
  n('input.uncheckedValue.number', 0),
  s('input.uncheckedValue.text', ''),
  s('textEntry.commitOn', 'input', ['input', 'lostFocus']),
  s('textEntry.valueChangedOn', 'lostFocus', ['input', 'lostFocus']),
  // Text.
  s('text.verticalAlign', 'top', V_ALIGN),
  b('text.wrap', true),
  b('text.scrollOverflow', false),
  n('text.headingLevel', 1),
  t('text.marginsPx', 'insets', { top: 0, right: 0, bottom: 0, left: 0 }),
  s('text.autoFit', 'none', ['none', 'shrinkText', 'resizeShape']),
  s('shape.text.verticalAlign', 'top', V_ALIGN),
  s('button.text.verticalAlign', 'top', V_ALIGN),
  s('button.text.align', 'start', ['start', 'left', 'center', 'right']),
  n('text.defaultFontSizePt', 12, 0),
  n('text.defaultFontSizeCanvasHeightPx', 0, 0),
  n('text.autoFit.minScale', 0.25, 0),
  s('list.bulletChar', '•'),
  n('list.level', 0),
  s('list.numberFormat', 'arabic', ['arabic', 'alphaLower', 'alphaUpper', 'romanLower', 'romanUpper']),
  s('list.numberSuffix', 'period', ['period', 'parenRight', 'parenBoth', 'none']),
  n('list.indentPx', 24, 0),
  n('list.levelIndentPx', 24, 0),
  // Course scripts.
  b('player.runCourseJavaScript', true),
];

function buildRegistry(): Row[] {
  const rows: Row[] = [];
  for (const row of WRITTEN) {
    rows.push(row);
    if (row.def.key === 'player.submit.holdWhenMarked') {
      for (const flag of CONTROL_FLAGS) {
        const off = flag === 'hidePlaybarInQuiz' || flag === 'playbackSpeed';
        rows.push(b(`player.controls.${flag}`, !off, `Whether the bar shows ${flag}.`));
      }
    }
    if (row.def.key === 'slide.menu.hidden') {
      for (const label of LABEL_KEYS) {
        rows.push(s(`player.labels.${label}`, LABEL_VALUES[label], undefined, `Chrome label ${label}.`));
      }
    }
  }
  return rows;
}

const ROWS = buildRegistry();

export const WRITTEN_ROW_COUNT = WRITTEN.length;
export const PROFILE_KEYS: readonly ProfileKeyDefinition[] = Object.freeze(ROWS.map((r) => Object.freeze(r.def)));
export const PROFILE_KEY_NAMES: readonly string[] = Object.freeze(ROWS.map((r) => r.def.key));
export const PROFILE_KEY_INDEX: ReadonlyMap<string, ProfileKeyDefinition> = new Map(
  PROFILE_KEYS.map((d) => [d.key, d]),
);

/** Generic values by key, in registry order. */
export function genericValues(): Array<[string, unknown]> {
  return ROWS.map((r) => [r.def.key, structuredClone(r.generic)]);
}

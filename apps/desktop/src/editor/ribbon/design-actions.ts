// The registry actions of the Design, Transitions and Animations tabs that change the course or
// take the author to a control: slide transitions, the course look, the theme and the timeline.
import { type DocumentOperation, type JsonObject } from '@dunmarrow/ops';
import { builders } from '../../stores/builders';
import { nextTick } from 'vue';

import type { CommandAction } from '../../commands/registry';
import { useDocumentStore } from '../../stores/document';
import { useSelectionStore } from '../../stores/selection';
import { useTextFormatHome } from './text-format-home';

export const TRANSITION_FAILED = 'That transition change was not applied.';
export const COURSE_LOOK_FAILED = 'The course look was not applied.';

const EFFECTS = ['none', 'fade', 'push', 'wipe', 'cover', 'uncover', 'zoom'] as const;

const message = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

/** Focuses the first control matching a selector once the view that holds it has drawn. */
async function focusWhenShown(selector: string) {
  for (let i = 0; i < 10; i++) {
    await nextTick();
    const el = document.querySelector<HTMLElement>(selector);
    if (el) {
      el.focus();
      return;
    }
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
}

export function designActions(show: (text: string) => void): Record<string, CommandAction> {
  const documents = useDocumentStore();
  const selection = useSelectionStore();
  const home = useTextFormatHome();

  function edit(
    make: (doc: JsonObject, slideId: string) => { label: string; ops: DocumentOperation[] },
    fallback: string,
  ) {
    const doc = documents.doc as JsonObject | undefined;
    const slideId = selection.currentSlideId;
    if (!doc || !slideId) return false;
    try {
      const plan = make(doc, slideId);
      if (plan.ops.length > 0) documents.edit(plan.label, plan.ops);
      return plan;
    } catch (error) {
      show(message(error, fallback));
      return undefined;
    }
  }

  const transition = (effect: (typeof EFFECTS)[number]) => () =>
    edit((doc, slideId) => builders().slides.setSlideTransition(doc, { slideId, effect }), TRANSITION_FAILED) !== false;

  const courseLook = (all: boolean) => () => {
    const plan = edit(
      (doc, slideId) => builders().applyCourseLook(doc, all ? { allSlides: true } : { slideIds: [slideId] }),
      COURSE_LOOK_FAILED,
    );
    if (plan === false) return false;
    if (plan) show(plan.ops.length > 0 ? `${plan.label}.` : 'No plain objects needed the course look.');
    return true;
  };

  const theme = (selector: string) => () => {
    selection.openCourseSettings('appearance');
    void focusWhenShown(selector);
  };

  return {
    ...Object.fromEntries(EFFECTS.map((e) => [`transition-${e}`, transition(e)])),
    // The direction and duration commands take the author to their control on the Transitions tab.
    'transition-effect': () => home.openPicker('transition-effect', 'Transitions'),
    'transition-duration': () => home.openPicker('transition-duration', 'Transitions'),
    'transition-apply-all': () =>
      edit(
        (doc, slideId) => builders().slides.setSlideTransition(doc, { slideId, applyToAll: true }),
        TRANSITION_FAILED,
      ) !== false,
    'course-look-slide': courseLook(false),
    'course-look-course': courseLook(true),
    'theme-preset': theme('[data-theme-preset] button, [data-theme-preset]'),
    'theme-colors': theme('[data-theme-slot] button, [data-theme-slot] input'),
    'theme-fonts': theme('[data-theme-section] fieldset select'),
    timeline: () => {
      document.querySelector<HTMLElement>('.dm-timeline-region button:not([disabled])')?.focus();
    },
  };
}

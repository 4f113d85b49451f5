// Where a generated question panel goes on a question slide, and whether it shows its own Submit.
import type { CourseDocument, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import { panelShowsSubmit, questionBuiltFromStage, slideSubmitsQuestion } from '../render/question-stage';
import { renderQuestion, type QuestionPanel, type QuestionPanelOptions } from './panel';

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface SlidePanelInput {
  doc: CourseDocument;
  slide: SlideDoc;
  resolver: ProfileResolver;
  emit: Emit;
  base: HTMLElement;
  content: HTMLElement;
  presented(questionId: string): boolean;
  /** Whether a quiz that submits all at once has presented the question. */
  inSubmitAllQuiz(questionId: string): boolean;
  barOffersSubmit: boolean;
  panel: Omit<QuestionPanelOptions, 'showSubmit' | 'slideId' | 'doc' | 'resolver' | 'emit' | 'fixedCanvasHeight'>;
}

/** Renders the generated panel of a question slide, or nothing when the stage builds the question itself. */
export function mountSlidePanel(input: SlidePanelInput): QuestionPanel | null {
  const { doc, slide, resolver, emit } = input;
  if (slide.kind !== 'question' || typeof slide.questionId !== 'string') return null;
  const question = (doc.questions ?? []).find((q) => q.id === slide.questionId);
  if (!question || !input.presented(question.id) || questionBuiltFromStage(slide, question)) return null;
  const fixed = (slide.layout ?? 'fixed') === 'fixed';
  const below = fixed && (slide.objects ?? []).length > 0;
  const showSubmit = panelShowsSubmit({
    inline: false,
    submitAllAtOnceQuizPresented: input.inSubmitAllQuiz(question.id),
    barOffersSubmit: input.barOffersSubmit,
    // Without a bar nothing raises "playerSubmit", so triggers on it do not submit for the learner.
    slideSubmits: slideSubmitsQuestion(
      doc,
      input.barOffersSubmit
        ? slide
        : { ...slide, triggers: (slide.triggers ?? []).filter((t) => t?.event?.type !== 'playerSubmit') },
      question.id,
      resolver,
      emit,
    ),
  });
  const height = slide.canvas?.height ?? doc.canvas?.height;
  const panel = renderQuestion(question, {
    ...input.panel,
    doc,
    resolver,
    emit,
    slideId: slide.id,
    showSubmit,
    ...(fixed && !below && typeof height === 'number' ? { fixedCanvasHeight: height } : {}),
  });
  const el = panel.element;
  if (below) {
    el.setAttribute('data-ccf-generated-question', slide.id);
    el.tabIndex = 0;
    Object.assign(el.style, {
      flex: '0 1 auto',
      maxHeight: '40%',
      overflowY: 'auto',
      borderTop: '1px solid currentColor',
      background: 'var(--dm-chrome-surface, #ffffff)',
      color: 'var(--dm-chrome-text, #111827)',
    });
    input.content.append(el);
  } else {
    Object.assign(el.style, { width: '100%', height: '100%', background: 'var(--dm-question-surface, transparent)' });
    input.base.append(el);
  }
  emit({ type: 'questionPanelGenerated', slideId: slide.id, questionId: question.id });
  return panel;
}

// The online services as the editor shell sees them: the dialogs' open state and the ribbon's
// actions ("Review comments…", "Check for new beta…", the help website, feedback and problem
// reports).
import { reactive } from 'vue';

import { isDesktop } from '../native';
import { useDocumentStore } from '../stores/document';
import { useSelectionStore } from '../stores/selection';
import { useBetaCheck } from './beta/use-beta-check';
import type { BuildInfo } from './beta/beta-feed';
import { createReportProblem } from './feedback';
import { openHelpSite } from './help-site';
import { hostCall } from './host-call';
import type { CommentSlide } from './review/group-comments';
import type { OnlineServiceAction } from './service-actions';

export const onlineServices = reactive({
  reviewOpen: false,
  initialCourseId: '',
  build: { version: '' } as BuildInfo,
  feedbackOpen: false,
});

let reportProblem: ReturnType<typeof createReportProblem> | undefined;
/** The problem-report flow, made at first use (the editor's stores exist by then). */
export function reportProblemFlow() {
  reportProblem ??= createReportProblem({
    call: isDesktop() ? hostCall : null,
    build: () => onlineServices.build,
    course: () => useDocumentStore().doc,
    currentSlideId: () => useSelectionStore().currentSlideId,
    selectedObjectId: () => useSelectionStore().selectedObjectId,
    previewPlaying: () => useSelectionStore().previewState === 'playing',
    views: () => import('./feedback/document-views').then((module) => module.documentReportViews),
  });
  return reportProblem;
}

export const betaCheck = useBetaCheck(() => onlineServices.build, isDesktop());

export function onlineServiceActions(): Record<OnlineServiceAction, () => void> {
  return {
    'review-comments': () => {
      onlineServices.initialCourseId = '';
      onlineServices.reviewOpen = true;
    },
    'check-beta': () => betaCheck.openDialog(),
    'help-website': () => openHelpSite(),
    feedback: () => {
      onlineServices.feedbackOpen = true;
    },
    'report-problem': () => void reportProblemFlow().openReportProblem('help'),
  };
}

/** The course's id and slides, read from the document without trusting its shape. */
export function courseForComments(doc: unknown): { id?: string; slides: CommentSlide[] } | null {
  if (doc === null || typeof doc !== 'object') return null;
  const d = doc as { id?: unknown; slides?: unknown };
  const slides: CommentSlide[] = [];
  for (const s of Array.isArray(d.slides) ? d.slides : []) {
    if (s === null || typeof s !== 'object' || typeof (s as { id?: unknown }).id !== 'string') continue;
    const slide = s as { id: string; title?: unknown; objects?: unknown };
    const objects = (Array.isArray(slide.objects) ? slide.objects : [])
      .filter(
        (o): o is { id: string; name?: unknown } =>
          o !== null && typeof o === 'object' && typeof (o as { id?: unknown }).id === 'string',
      )
      .map((o) => (typeof o.name === 'string' ? { id: o.id, name: o.name } : { id: o.id }));
    slides.push(
      typeof slide.title === 'string' ? { id: slide.id, title: slide.title, objects } : { id: slide.id, objects },
    );
  }
  return typeof d.id === 'string' ? { id: d.id, slides } : { slides };
}

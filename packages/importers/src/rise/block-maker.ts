// What a block reader is handed: the import's context, the page being read and the next id.
import type { ContentBlock, Question } from '@dunmarrow/zoz';
import type { Json, RiseContext } from './context.js';

export interface PageState {
  path: string;
  formatting: Set<string>;
  table: boolean;
  lessonIds: Map<string, string>;
  questions: Question[];
  blockSettings: { seen: boolean };
  mondrian: Json | undefined;
  lessonPages: Map<string, string>;
}

export interface BlockMaker {
  ctx: RiseContext;
  page: PageState;
  next(kind: string, native?: unknown): { id: string; sourceRef: ContentBlock['sourceRef'] };
}

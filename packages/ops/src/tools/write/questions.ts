// The question and quiz tools: questions, imports from text, quiz options, results and random draws.
import { importQuestions } from '../../builders/question-import';
import { addQuestion, addRandomDrawSlide, moveQuestionToBank, setQuizPassingScore } from '../../builders/questions';
import { setQuestionContent, setQuizOptions } from '../../builders/questions-edit';
import { addResultsSlide } from '../../builders/results-slide';
import { unchangedResult, type ToolDefinition } from '../registry';
import type { FieldSchema } from '../schema';
import { editSession, id, objectSchema, optionalId, planAnswer, text } from './common';

/** A field whose shape the question's type decides; the builders check it. */
const any = (description: string): FieldSchema => ({ description });
const list = (description: string): FieldSchema => ({ type: 'array', description });
const flag = (description: string): FieldSchema => ({ type: 'boolean', description });
const fontSize = (description: string): FieldSchema => ({ type: 'number', minimum: 1, maximum: 400, description });
const attempts: FieldSchema = {
  type: ['integer', 'string', 'null'],
  description: 'a positive number of attempts or "unlimited"',
};
const placeFields = { sectionId: id('the section'), afterSlideId: id('the slide to add after') };

const ANSWER_FIELDS = {
  choices: list('choices [{id, text, correct, feedbackText, feedbackLayerId}]'),
  correctChoiceId: id('the correct choice'),
  correctChoiceIds: list('the correct choices'),
  correctValue: any('the correct value of a true/false question'),
  trueLabel: text('the label of True'),
  falseLabel: text('the label of False'),
  acceptedAnswers: list('accepted answers of a fill-in question'),
  trimWhitespace: flag('ignore spaces around answers'),
  answeringMethod: {
    type: 'string',
    enum: ['dragAndDrop', 'dropdown'],
    description: 'how matching is answered',
  } as FieldSchema,
  sources: list('matching sources'),
  targets: list('matching targets'),
  correctPairs: list('correct matching pairs'),
  items: list('sequence items'),
  correctOrder: list('the correct sequence'),
  imageAssetId: id('the hotspot image'),
  regions: list('hotspot regions'),
  correctRegionIds: list('the correct regions'),
  draggables: list('drag-and-drop items'),
  dropTargets: list('drop targets'),
  correctPlacements: list('correct placements'),
  segments: list('word bank segments'),
  tokens: list('word bank tokens'),
  correctTokens: list('the correct tokens'),
  categories: list('categories'),
  correctAssignments: list('correct category assignments'),
  shuffle: flag('shuffle the choices'),
};

const mcExample = {
  type: 'multiple_choice',
  prompt: 'Where do we gather?',
  choices: [
    { id: 'c1', text: 'At the muster point', correct: true },
    { id: 'c2', text: 'In the car park' },
  ],
};

export const addQuestionTool: ToolDefinition = {
  name: 'add_question',
  title: 'Add question',
  kind: 'write',
  description:
    'Adds a question of any type with its slide (or converts a content slide) and registers it in the quiz. Example: {"type": "multiple_choice", "prompt": "Where do we gather?", "choices": [{"id": "c1", "text": "At the muster point", "correct": true}, {"id": "c2", "text": "In the car park"}]}',
  inputSchema: objectSchema(
    {
      type: { type: 'string', minLength: 1, description: 'the question type' },
      prompt: text('the question prompt'),
      promptFontSizePt: fontSize('prompt size in points'),
      choiceFontSizePt: fontSize('choice size in points'),
      slideId: id('a content slide to convert'),
      title: text('the slide title (default: the prompt)'),
      ...placeFields,
      quizId: { type: ['string', 'null'], minLength: 1, description: 'the quiz, or null for none' },
      ...ANSWER_FIELDS,
      answer: { type: 'object', description: '{equals, tolerance} or {min, max} of a numeric question' },
      statements: list('statements of a rating scale'),
      scale: any('the rating scale [{value, label}]'),
      maxLength: { type: 'integer', minimum: 1, description: 'the longest essay answer in characters' },
      points: { type: 'number', minimum: 0, maximum: 1_000_000, description: 'points for a correct answer' },
      attempts,
      feedback: { type: 'object', description: '{correct, incorrect, tryAgain} feedback texts' },
    },
    ['type', 'prompt'],
  ),
  example: { input: mcExample, output: { ok: true, data: { questionId: 'new-question-1' } } },
  execute(session, input) {
    const edit = addQuestion(editSession(session), input);
    return { ...edit, data: { questionId: edit.questionId, slideId: edit.slideId } };
  },
};

export const importQuestionsTool: ToolDefinition = {
  name: 'import_questions',
  title: 'Import questions from text',
  kind: 'write',
  description:
    'Creates multiple-choice and true/false questions with their slides from CSV or from lines of text, in one change; every bad row is listed and nothing is applied. Example: {"format": "lines", "text": "Where do we gather?\\n* At the muster point\\nIn the car park\\n"}',
  inputSchema: objectSchema(
    {
      format: { type: 'string', enum: ['csv', 'lines'], description: 'csv or lines' },
      text: text('the questions'),
      promptFontSizePt: fontSize('prompt size in points'),
      choiceFontSizePt: fontSize('choice size in points'),
      quizId: optionalId('the quiz, or null for standalone questions'),
      ...placeFields,
      preview: flag('plan without applying'),
    },
    ['format', 'text'],
  ),
  example: {
    input: { format: 'lines', text: 'Where do we gather?\n* At the muster point\nIn the car park\n' },
    output: { ok: true, data: { totalCount: 1 } },
  },
  execute(session, input) {
    const { batch, changed, label, ...data } = importQuestions(editSession(session), input as never);
    if (!batch) return unchangedResult(session, String(label), [], data);
    return { batch: batch as never, changed: changed as string[], data };
  },
};

export const setQuestionContentTool: ToolDefinition = {
  name: 'set_question_content',
  title: 'Edit question',
  kind: 'write',
  description:
    'Edits any part of a question: prompt, choices and their feedback, the answer key of its type, points, attempts and feedback. Example: {"questionId": "new-question-1", "prompt": "Where do we meet after leaving?"}',
  inputSchema: objectSchema(
    {
      questionId: id('the question'),
      prompt: text('the prompt'),
      flattenPrompt: flag('drop prompt formatting'),
      choiceText: any('{choiceId, text}'),
      choiceFeedbackText: any('{choiceId, text}'),
      addChoice: any('a choice to add'),
      removeChoice: any('the id of a choice to remove'),
      ...ANSWER_FIELDS,
      numericAnswer: any('{equals, tolerance} or {min, max}'),
      snapToTarget: flag('drop items snap to targets'),
      returnInvalidDrops: flag('wrong drops go back'),
      oneItemPerTarget: flag('one item per target'),
      statements: list('statements of a rating scale'),
      scale: any('the rating scale'),
      maxLength: { type: 'integer', minimum: 1, description: 'longest answer of an essay' },
      correctPoints: { type: 'number', minimum: 0, maximum: 1_000_000, description: 'points for a correct answer' },
      attempts,
      feedbackLayer: any('feedback layer settings'),
      feedbackText: any('feedback texts'),
    },
    ['questionId'],
  ),
  example: {
    setup: { tool: 'add_question', input: mcExample },
    input: { questionId: 'new-question-1', prompt: 'Where do we meet after leaving?' },
    output: { ok: true, summary: 'Edit question prompt (new-question-1)' },
  },
  execute(session, input) {
    return planAnswer(session, setQuestionContent(session.doc, input as { questionId: unknown }));
  },
};

export const setQuizPassingScoreTool: ToolDefinition = {
  name: 'set_quiz_passing_score',
  title: 'Set passing score',
  kind: 'write',
  description:
    'Updates a quiz\'s passing score, keeping its percent or points mode, or its title. Example: {"quizId": "new-quiz-1", "score": 70}',
  inputSchema: objectSchema(
    {
      quizId: id('the quiz'),
      score: { type: 'number', minimum: 0, maximum: 1_000_000, description: 'the passing score' },
      title: text('the quiz title'),
    },
    ['quizId'],
    [['score', 'title']],
  ),
  example: {
    setup: [
      { tool: 'add_question', input: mcExample },
      { tool: 'add_results_slide', input: { title: 'Results' } },
    ],
    input: { quizId: 'new-quiz-1', score: 70 },
    output: { ok: true },
  },
  execute(session, input) {
    return planAnswer(session, setQuizPassingScore(session.doc, input as never));
  },
};

const quizOptionFields = {
  title: text('the quiz title'),
  passingScore: { type: ['object', 'null'], description: '{percent} or {points}' } as FieldSchema,
  attempts,
  timeLimitSeconds: { type: ['number', 'null'], minimum: 0, description: 'time limit in seconds' } as FieldSchema,
  allowRetake: { type: ['boolean', 'null'], description: 'learners may retake' } as FieldSchema,
  allowReview: { type: ['boolean', 'null'], description: 'learners may review' } as FieldSchema,
  questionIds: list('the questions scored'),
  questionPoolIds: list('the question banks scored'),
  requireAllQuestions: { type: ['boolean', 'null'], description: 'every question must be answered' } as FieldSchema,
  submitAllAtOnce: { type: ['boolean', 'null'], description: 'submit all answers together' } as FieldSchema,
  confirmBeforeSubmit: { type: ['boolean', 'null'], description: 'ask before submitting' } as FieldSchema,
  retryOnlyIncorrect: { type: ['boolean', 'null'], description: 'a retake asks only missed questions' } as FieldSchema,
  scoreOnlyViewed: { type: ['boolean', 'null'], description: 'score only questions seen' } as FieldSchema,
  buttons: { type: ['object', 'null'], description: 'which results-slide buttons show' } as FieldSchema,
};

export const setQuizOptionsTool: ToolDefinition = {
  name: 'set_quiz_options',
  title: 'Set quiz options',
  kind: 'write',
  description:
    'Updates a quiz\'s options (null clears one) and the visibility of its results slide\'s buttons. Example: {"quizId": "new-quiz-1", "allowReview": true}',
  inputSchema: objectSchema(
    {
      quizId: id('the quiz'),
      slideId: id('the results slide'),
      ...quizOptionFields,
      onLeaveUnsubmitted: {
        type: ['string', 'null'],
        enum: ['ignore', 'remind', 'submit', null],
        description: 'leaving with unanswered questions',
      },
      resultsSlideId: { type: ['string', 'null'], minLength: 1, description: 'the results slide' },
    },
    ['quizId'],
  ),
  example: {
    setup: [
      { tool: 'add_question', input: mcExample },
      { tool: 'add_results_slide', input: { title: 'Results' } },
    ],
    input: { quizId: 'new-quiz-1', allowReview: true },
    output: { ok: true },
  },
  execute(session, input) {
    return planAnswer(session, setQuizOptions(session.doc, input));
  },
};

export const addResultsSlideTool: ToolDefinition = {
  name: 'add_results_slide',
  title: 'Add results slide',
  kind: 'write',
  description:
    'Builds a results slide with its quiz over the graded questions and banks not yet in a quiz (or the listed ones). Example: {"title": "Your result"}',
  inputSchema: objectSchema({
    ...quizOptionFields,
    title: text('the slide title'),
    quizId: id('the quiz id to use'),
    quizTitle: text('the quiz title'),
    trackInLms: flag('report the result to the LMS'),
    ...placeFields,
  }),
  example: {
    setup: { tool: 'add_question', input: mcExample },
    input: { title: 'Your result' },
    output: { ok: true, summary: 'Add results slide "Your result" (new-quiz-1)' },
  },
  execute(session, input) {
    const edit = addResultsSlide(editSession(session), input);
    return { ...edit, data: { slideId: edit.slideId, quizId: edit.quizId } };
  },
};

export const moveQuestionToBankTool: ToolDefinition = {
  name: 'move_question_to_bank',
  title: 'Move question to bank',
  kind: 'write',
  description:
    'Moves a question into a question bank, or out of every bank with null; draw counts are lowered to fit. Example: {"questionId": "new-question-1", "targetPoolId": "new-pool-1"}',
  inputSchema: objectSchema(
    {
      questionId: id('the question'),
      targetPoolId: { type: ['string', 'null'], minLength: 1, description: 'the bank, or null' },
    },
    ['questionId', 'targetPoolId'],
  ),
  example: {
    setup: [
      { tool: 'add_question', input: mcExample },
      { tool: 'create_question_bank', input: { title: 'Exits' } },
    ],
    input: { questionId: 'new-question-1', targetPoolId: 'new-pool-1' },
    output: { ok: true },
  },
  execute(session, input) {
    return moveQuestionToBank(editSession(session), input as never);
  },
};

export const addRandomDrawSlideTool: ToolDefinition = {
  name: 'add_random_draw_slide',
  title: 'Add random-draw slide',
  kind: 'write',
  description:
    'Adds a question slide that draws questions at random from a bank on every attempt. Example: {"poolId": "new-pool-1", "drawCount": 1}',
  inputSchema: objectSchema(
    {
      poolId: id('the question bank'),
      drawCount: { type: 'integer', minimum: 1, description: 'how many questions to draw' },
      title: text('the slide title'),
      ...placeFields,
      quizId: id('the quiz'),
    },
    ['poolId'],
  ),
  example: {
    setup: [
      { tool: 'add_question', input: mcExample },
      { tool: 'create_question_bank', input: { title: 'Exits', questionIds: ['new-question-1'] } },
    ],
    input: { poolId: 'new-pool-1', drawCount: 1 },
    output: { ok: true },
  },
  execute(session, input) {
    const edit = addRandomDrawSlide(editSession(session), input as never);
    return { ...edit, data: { poolId: edit.poolId, slideId: edit.slideId } };
  },
};

export const QUESTION_TOOLS: readonly ToolDefinition[] = [
  addQuestionTool,
  importQuestionsTool,
  setQuestionContentTool,
  setQuizPassingScoreTool,
  setQuizOptionsTool,
  addResultsSlideTool,
  moveQuestionToBankTool,
  addRandomDrawSlideTool,
];

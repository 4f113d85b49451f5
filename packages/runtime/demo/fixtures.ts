// Fixture courses played by the demo page and the browser tests.
import type { CommonCourse } from '@dunmarrow/zoz';
import { stageCourse } from './stage-fixture';
import { dragCourse, panelsCourse, quizCourse, simulationCourse } from './quiz-fixtures';
import { playerCourse } from './player-fixture';
import { lessonCourse, widgetCourse } from './widget-fixture';

const text = (plain: string, style: Record<string, unknown> = {}) => ({
  plain,
  paragraphs: [{ runs: [{ text: plain, style }] }],
});

export const shapesCourse: CommonCourse = {
  schemaVersion: '0.1.0',
  id: 'fixture-shapes',
  title: 'Rendering fixture',
  language: 'en',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { width: 960, height: 540, layout: 'fixed' },
  theme: {
    colors: { dark1: '#1f2937', light1: '#ffffff', accent1: '#2563eb', accent2: '#f59e0b' },
    fonts: { major: 'DejaVu Sans', minor: 'DejaVu Sans' },
  },
  slides: [
    {
      id: 'slide-1',
      kind: 'content',
      layout: 'fixed',
      title: 'Shapes and text',
      background: {
        fill: {
          type: 'gradient',
          gradient: {
            kind: 'linear',
            angleDeg: 90,
            stops: [
              { color: '#f8fafc', position: 0 },
              { color: '#dbeafe', position: 1 },
            ],
          },
        },
      },
      objects: [
        {
          id: 'title',
          type: 'text',
          name: 'Title',
          bounds: { x: 40, y: 24, width: 880, height: 56 },
          accessibility: { role: 'heading', headingLevel: 1 },
          text: text('Shapes and text', { fontSizePt: 24, bold: true, color: '#0f172a', fontFamily: 'DejaVu Sans' }),
        },
        {
          id: 'banner',
          type: 'shape',
          name: 'Gradient banner',
          bounds: { x: 40, y: 96, width: 420, height: 120 },
          accessibility: { altText: 'Gradient banner' },
          shape: {
            kind: 'roundedRectangle',
            cornerRadiusPx: 16,
            fill: {
              type: 'gradient',
              gradient: {
                kind: 'linear',
                angleDeg: 0,
                stops: [
                  { color: { themeColor: 'accent1' }, position: 0 },
                  { color: { themeColor: 'accent2' }, position: 1 },
                ],
              },
            },
          },
        },
        {
          id: 'star',
          type: 'shape',
          name: 'Star',
          bounds: { x: 500, y: 96, width: 140, height: 140 },
          accessibility: { altText: 'Gold star' },
          shape: {
            kind: 'star',
            fill: {
              type: 'gradient',
              gradient: {
                kind: 'radial',
                center: { x: 0.5, y: 0.4 },
                stops: [
                  { color: '#fde68a', position: 0 },
                  { color: '#d97706', position: 1 },
                ],
              },
            },
            stroke: { color: '#92400e', widthPx: 2 },
          },
        },
        {
          id: 'dashed',
          type: 'shape',
          name: 'Dashed box',
          bounds: { x: 680, y: 96, width: 240, height: 120 },
          shape: {
            kind: 'rectangle',
            fill: { type: 'solid', color: '#ffffff' },
            stroke: { color: '#334155', widthPx: 2, dash: 'dash' },
          },
          text: text('Dashed rectangle', { color: '#334155', fontFamily: 'DejaVu Sans', fontSizePt: 14 }),
          textBox: { verticalAlign: 'middle' },
        },
        {
          id: 'hotspot',
          type: 'shape',
          name: 'Open details',
          bounds: { x: 680, y: 240, width: 240, height: 80 },
          accessibility: { role: 'button', tabOrder: 1 },
          shape: { kind: 'rectangle', fill: { type: 'none' } },
        },
        {
          id: 'list',
          type: 'text',
          name: 'Key points',
          bounds: { x: 40, y: 250, width: 420, height: 150 },
          text: {
            plain: 'First point\nSecond point\nNested point',
            paragraphs: [
              {
                runs: [{ text: 'First point', style: { fontFamily: 'DejaVu Sans', fontSizePt: 14, color: '#111827' } }],
                list: { type: 'bullet', level: 0 },
              },
              {
                runs: [
                  { text: 'Second point', style: { fontFamily: 'DejaVu Sans', fontSizePt: 14, color: '#111827' } },
                ],
                list: { type: 'bullet', level: 0 },
              },
              {
                runs: [
                  { text: 'Nested point', style: { fontFamily: 'DejaVu Sans', fontSizePt: 14, color: '#111827' } },
                ],
                list: { type: 'bullet', level: 1, bulletChar: '–' },
              },
            ],
          },
        },
        {
          id: 'table',
          type: 'table',
          name: 'Schedule',
          bounds: { x: 500, y: 340, width: 420, height: 150 },
          table: {
            headerRow: true,
            rows: [
              { cells: [{ text: { plain: 'Week' } }, { text: { plain: 'Topic' } }] },
              { cells: [{ text: { plain: '1' } }, { text: { plain: 'Basics' } }] },
              { cells: [{ text: { plain: '2' } }, { text: { plain: 'Practice' } }] },
            ],
          },
        },
        {
          id: 'continue',
          type: 'button',
          name: 'Continue',
          bounds: { x: 40, y: 430, width: 200, height: 56 },
          accessibility: { tabOrder: 2 },
          shape: { kind: 'roundedRectangle', cornerRadiusPx: 10, fill: { type: 'solid', color: '#1d4ed8' } },
          text: text('Continue', { color: '#ffffff', fontFamily: 'DejaVu Sans', fontSizePt: 16, bold: true }),
          textBox: { verticalAlign: 'middle' },
        },
      ],
      triggers: [
        {
          id: 't-hotspot',
          event: { type: 'click', objectId: 'hotspot' },
          actions: [{ type: 'setVariable', variableId: 'opened', operator: 'assign', value: { literal: true } }],
        },
      ],
    },
  ],
  variables: [{ id: 'opened', name: 'opened', type: 'boolean', kind: 'user', defaultValue: false }],
};

export const interactionCourse: CommonCourse = {
  schemaVersion: '0.1.0',
  id: 'fixture-interaction',
  title: 'Interaction fixture',
  language: 'en',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { width: 800, height: 450, layout: 'fixed' },
  variables: [
    { id: 'learnerName', name: 'learnerName', type: 'text', kind: 'user', defaultValue: '' },
    { id: 'answer', name: 'answer', type: 'text', kind: 'user', defaultValue: '' },
  ],
  questions: [
    {
      id: 'q1',
      type: 'multiple_choice',
      title: 'Capital',
      prompt: { plain: 'Which city is the capital of France?' },
      choices: [
        { id: 'paris', content: { plain: 'Paris' } },
        { id: 'rome', content: { plain: 'Rome' } },
      ],
      correctChoiceId: 'paris',
      attempts: 1,
      scoring: { mode: 'graded' },
      feedback: {
        correct: { text: { plain: 'Well done, {{learnerName}}!' } },
        incorrect: { text: { plain: 'Not quite.' } },
      },
    },
  ],
  slides: [
    {
      id: 'intro',
      kind: 'content',
      layout: 'fixed',
      title: 'Welcome',
      objects: [
        {
          id: 'intro-text',
          type: 'text',
          bounds: { x: 40, y: 40, width: 720, height: 60 },
          text: { plain: 'Choose a path' },
        },
        {
          id: 'go-quiz',
          type: 'button',
          name: 'Go to the question',
          bounds: { x: 40, y: 140, width: 260, height: 60 },
          shape: { kind: 'rectangle', fill: { type: 'solid', color: '#1d4ed8' } },
          text: { plain: 'Skip ahead' },
        },
        {
          id: 'go-next',
          type: 'button',
          name: 'Next slide',
          bounds: { x: 340, y: 140, width: 260, height: 60 },
          shape: { kind: 'rectangle', fill: { type: 'solid', color: '#047857' } },
          text: { plain: 'Continue' },
        },
      ],
      triggers: [
        {
          id: 'branch',
          event: { type: 'click', objectId: 'go-quiz' },
          actions: [{ type: 'goToSlide', slideId: 'question' }],
        },
        { id: 'onward', event: { type: 'click', objectId: 'go-next' }, actions: [{ type: 'nextSlide' }] },
      ],
    },
    {
      id: 'timed',
      kind: 'content',
      layout: 'fixed',
      title: 'Timed object',
      durationSeconds: 3,
      objects: [
        {
          id: 'late',
          type: 'text',
          bounds: { x: 40, y: 40, width: 400, height: 60 },
          text: { plain: 'Appears after one second' },
          timing: { startSeconds: 1 },
        },
      ],
    },
    {
      id: 'name',
      kind: 'content',
      layout: 'fixed',
      title: 'Your name',
      objects: [
        {
          id: 'name-field',
          type: 'textEntry',
          name: 'Your name',
          bounds: { x: 40, y: 40, width: 300, height: 40 },
          input: { variableId: 'learnerName', placeholderText: 'Type your name' },
        },
        {
          id: 'greeting',
          type: 'text',
          bounds: { x: 40, y: 120, width: 500, height: 40 },
          initiallyHidden: true,
          text: {
            plain: 'Hello, {{learnerName}}',
            paragraphs: [{ runs: [{ text: 'Hello, ' }, { variableId: 'learnerName' }] }],
          },
        },
      ],
      triggers: [
        {
          id: 'named',
          event: { type: 'variableChanged', variableId: 'learnerName' },
          actions: [{ type: 'showObject', objectId: 'greeting' }],
        },
      ],
    },
    {
      id: 'question',
      kind: 'question',
      layout: 'fixed',
      title: 'Question',
      questionId: 'q1',
      objects: [
        {
          id: 'prompt',
          type: 'text',
          bounds: { x: 40, y: 30, width: 720, height: 40 },
          text: { plain: 'Which city is the capital of France?' },
        },
        {
          id: 'choice-paris',
          type: 'radioButton',
          name: 'Paris',
          bounds: { x: 40, y: 90, width: 300, height: 40 },
          text: { plain: 'Paris' },
          input: { variableId: 'answer', groupName: 'q1', checkedValue: 'paris' },
        },
        {
          id: 'choice-rome',
          type: 'radioButton',
          name: 'Rome',
          bounds: { x: 40, y: 140, width: 300, height: 40 },
          text: { plain: 'Rome' },
          input: { variableId: 'answer', groupName: 'q1', checkedValue: 'rome' },
        },
        {
          id: 'submit',
          type: 'button',
          name: 'Submit answer',
          bounds: { x: 40, y: 210, width: 200, height: 50 },
          shape: { kind: 'rectangle', fill: { type: 'solid', color: '#1d4ed8' } },
          text: { plain: 'Submit' },
        },
      ],
      triggers: [
        {
          id: 'do-submit',
          event: { type: 'click', objectId: 'submit' },
          actions: [{ type: 'submitQuestion', questionId: 'q1' }],
        },
        {
          id: 'after-submit',
          event: { type: 'questionSubmitted', questionId: 'q1' },
          actions: [{ type: 'completeCourse', status: 'completed' }],
        },
      ],
    },
  ],
};

export const FIXTURES: Record<string, CommonCourse> = {
  shapes: shapesCourse,
  interaction: interactionCourse,
  stage: stageCourse,
  panels: panelsCourse,
  quiz: quizCourse,
  drag: dragCourse,
  simulation: simulationCourse,
  player: playerCourse,
  widgets: widgetCourse,
  lesson: lessonCourse,
};

// The question-bank tools: banks of questions that quizzes and random-draw slides draw from.
import { createQuestionBank, deleteQuestionBank, renameQuestionBank } from '../../builders/questions';
import type { ToolDefinition } from '../registry';
import { editSession, id, objectSchema, text } from './common';

export const createQuestionBankTool: ToolDefinition = {
  name: 'create_question_bank',
  title: 'Create question bank',
  kind: 'write',
  description:
    'Creates a question bank, optionally holding questions and a number to draw. Example: {"title": "Fire safety bank"}',
  inputSchema: objectSchema(
    {
      title: text('the bank title'),
      questionIds: { type: 'array', items: { type: 'string', minLength: 1 }, description: 'questions in the bank' },
      drawCount: { type: 'integer', description: 'how many questions a draw takes' },
      randomize: { type: 'boolean', description: 'shuffle the drawn questions' },
    },
    ['title'],
  ),
  example: {
    input: { title: 'Fire safety bank' },
    output: { ok: true, summary: 'Create question bank Fire safety bank', data: { poolId: 'new-pool-1' } },
  },
  execute(session, input) {
    const edit = createQuestionBank(editSession(session), { ...input, title: input.title });
    return { ...edit, data: { poolId: edit.poolId } };
  },
};

export const renameQuestionBankTool: ToolDefinition = {
  name: 'rename_question_bank',
  title: 'Rename question bank',
  kind: 'write',
  description:
    'Renames or reconfigures a question bank (drawCount null draws every question). Example: {"poolId": "new-pool-1", "title": "Evacuation bank"}',
  inputSchema: objectSchema(
    {
      poolId: id('the bank'),
      title: text('the new title'),
      drawCount: { type: ['integer', 'null'], description: 'how many questions a draw takes' },
      randomize: { type: 'boolean', description: 'shuffle the drawn questions' },
    },
    ['poolId'],
    [['title', 'drawCount', 'randomize']],
  ),
  example: {
    setup: { tool: 'create_question_bank', input: { title: 'Fire safety bank' } },
    input: { poolId: 'new-pool-1', title: 'Evacuation bank' },
    output: { ok: true, batch: { id: 'batch-1' }, changed: ['new-pool-1'] },
  },
  execute(session, input) {
    return renameQuestionBank(editSession(session), { ...input, poolId: input.poolId });
  },
};

export const deleteQuestionBankTool: ToolDefinition = {
  name: 'delete_question_bank',
  title: 'Delete question bank',
  kind: 'write',
  description:
    'Deletes a question bank that no quiz or random-draw slide references. Example: {"poolId": "new-pool-1"}',
  inputSchema: objectSchema({ poolId: id('the bank') }, ['poolId']),
  example: {
    setup: { tool: 'create_question_bank', input: { title: 'Fire safety bank' } },
    input: { poolId: 'new-pool-1' },
    output: { ok: true, batch: { id: 'batch-1' }, summary: 'Delete question bank Fire safety bank' },
  },
  execute(session, input) {
    return deleteQuestionBank(editSession(session), { poolId: input.poolId });
  },
};

export const BANK_TOOLS: ToolDefinition[] = [createQuestionBankTool, renameQuestionBankTool, deleteQuestionBankTool];

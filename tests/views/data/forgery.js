// A page script that tries to reach the bridge itself and makes clicks of its own.
var reached = typeof window.webkit !== 'undefined' || typeof qt !== 'undefined';
try { window.webkit.messageHandlers.todoitems.postMessage({todoItem: 'todo-item-2'}); } catch (e) {}
document.getElementById('todo-item-2').click();
document.getElementById('todo-item-2').dispatchEvent(new MouseEvent('click', {bubbles: true}));
document.getElementById('outer').dispatchEvent(new MouseEvent('contextmenu', {bubbles: true}));
reached;

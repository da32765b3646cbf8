// The page side of the application's script bridge. It runs in an isolated world: the page's
// own scripts see neither this code, nor window.webkit here, nor the channel behind it. Only
// events the user made (isTrusted) are reported.
(function () {
    'use strict';
    var bridge = null;
    var waiting = [];
    function post(name, body) {
        if (bridge)
            bridge.postMessage(name, body);
        else
            waiting.push([name, body]);
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.vorletBridge;
        waiting.forEach(function (message) { bridge.postMessage(message[0], message[1]); });
        waiting = [];
    });
    window.webkit = { messageHandlers: {
        oncontextmenu: { postMessage: function (body) { post('oncontextmenu', body); } },
        buttonclicked: { postMessage: function (body) { post('buttonclicked', body); } },
        todoitems: { postMessage: function (body) { post('todoitems', body); } }
    } };
    function present(value) { return value !== null && value !== undefined; }

    window.addEventListener('contextmenu', function (event) {
        if (!event.isTrusted)
            return;
        var target = event.target;
        var element = target;
        var href = element.href;
        while (!present(href) && element.parentElement) {
            element = element.parentElement;
            href = element.href;
        }
        var body = { nodeName: target.nodeName, id: target.id };
        if (present(href)) {
            body.hrefNodeName = element.nodeName;
            body.hrefId = element.id;
            body.href = String(href);
        }
        if (present(target.src))
            body.src = String(target.src);
        window.webkit.messageHandlers.oncontextmenu.postMessage(body);
    }, true);

    window.addEventListener('click', function (event) {
        if (!event.isTrusted)
            return;
        var target = event.target;
        console.log(target);
        if (present(target.href) && String(target.href) !== '')
            window.webkit.messageHandlers.buttonclicked.postMessage({ linkClicked: String(target.href) });
        // A click on the item flips its box here; a click on the box itself has flipped it.
        var item = null;
        var box = null;
        if (target.id && target.id.indexOf('todo-item-') === 0) {
            item = target;
            box = document.querySelector('#' + CSS.escape(item.id) + ' > input[type="checkbox"]');
            if (!box)
                return;
            box.checked = !box.checked;
        } else if (target.nodeName === 'INPUT' && target.type === 'checkbox' && target.parentElement
                   && target.parentElement.id && target.parentElement.id.indexOf('todo-item-') === 0) {
            item = target.parentElement;
        }
        if (item)
            window.webkit.messageHandlers.todoitems.postMessage({ todoItem: item.id });
    }, true);
})();
